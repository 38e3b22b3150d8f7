#include "KivSaveFile.h"

#include "KivMakeFolders.h"
#include "KivSafeFileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace KIVNS {

namespace {

QString why(const char* text)
{
    return QCoreApplication::translate("KivSaveFile", text);
}

// The system's words for an error, or Qt's, in the language of the
// program's translators where they give it.
QString inWords(const QString& english)
{
    const QByteArray source = english.toUtf8();
    return QCoreApplication::translate("KivSaveFile", source.constData());
}

// Why no lock file could be made in folder, as far as the folder tells:
// empty when it does not.
QString lockFileCause(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct statvfs disk {};
    if (::statvfs(name.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return KivSaveFile::errorText(EROFS);
        // The blocks kept for the superuser are the superuser's to write.
        const auto blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
        if (blocks == 0 || (disk.f_files != 0 && disk.f_favail == 0))
            return KivSaveFile::errorText(ENOSPC);
    }
    if (::access(name.constData(), W_OK) != 0)
        return KivSaveFile::errorText(errno);
    return QString();
}

// The whole of a small file; empty text when read, otherwise why not.
QString readAll(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return inWords(file.errorString());
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? QString() : inWords(file.errorString());
}

// A scratch file, which need not reach the disk: only whether every byte was
// taken matters.
QString writeScratch(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return inWords(file.errorString());
    return QString();
}

// Each name QSettings is given here is new to it, so it reads the file
// rather than what its cache holds of another one of that name.
QVariantMap everyValue(const QString& uncachedPath)
{
    QSettings settings(uncachedPath, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

QString KivSaveFile::write(const QString& path, const QByteArray& bytes)
{
    KivSafeFileWriter writer;
    if (writer.open(QFile::encodeName(path).toStdString())
        && writer.write(bytes.constData(), static_cast<size_t>(bytes.size())) && writer.commit())
        return QString();
    return errorText(writer.error());
}

QString KivSaveFile::errorText(int error)
{
    return inWords(qt_error_string(error));
}

QString KivSaveFile::writeSettings(const QString& path, const std::function<void(QSettings&)>& change,
                                   QVariantMap* after)
{
    // As QSettings would, the file's folder is made when missing; when it
    // cannot be, that is why the file cannot be written either.
    if (const int error = makeFolders(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), 0777))
        return errorText(error);
    // Other programs change the same file: nobody else may between the read
    // and the write.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        if (lock.error() == QLockFile::LockFailedError)
            return why("another program holds the settings file");
        const QString cause = lockFileCause(QFileInfo(path).absolutePath());
        return cause.isEmpty() ? why("its lock file cannot be made")
                               : why("%1: %2").arg(why("its lock file cannot be made"), cause);
    }

    QByteArray old;
    if (QFileInfo::exists(path)) {
        if (!QFileInfo(path).isFile())
            return why("not a regular file");
        if (const QString failed = readAll(path, old); !failed.isEmpty())
            return failed;
    }
    // QSettings writes the text on a copy of the file, which is taken only
    // when it loads back whole: every key, and the last line complete.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return inWords(scratch.errorString());
    const QString copy = scratch.filePath(QStringLiteral("written.ini"));
    if (const QString failed = writeScratch(copy, old); !failed.isEmpty())
        return failed;
    QStringList keys;
    {
        QSettings settings(copy, QSettings::IniFormat);
        change(settings);
        keys = settings.allKeys();
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return why("the settings could not be written");
    }
    const QString check = scratch.filePath(QStringLiteral("loaded.ini"));
    QByteArray text;
    if (!QFile::rename(copy, check))
        return why("the settings could not be written");
    if (const QString failed = readAll(check, text); !failed.isEmpty())
        return failed;
    const QVariantMap loaded = everyValue(check);
    keys.sort();
    if (loaded.keys() != keys || (!text.isEmpty() && !text.endsWith('\n')))
        return why("the settings could not be written in full");
    if (const QString failed = write(path, text); !failed.isEmpty())
        return failed;
    if (after)
        *after = loaded;
    return QString();
}

QVariantMap KivSaveFile::readSettings(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    // Read through a link of a new name; when none can be made, through the
    // file's own name.
    QTemporaryDir scratch;
    const QString link = scratch.filePath(QStringLiteral("settings.ini"));
    if (scratch.isValid() && QFile::link(QFileInfo(path).absoluteFilePath(), link))
        return everyValue(link);
    return everyValue(path);
}

} // namespace KIVNS
