/*
 * Loads the Qt style sheet beside the program and sets it on the whole application; if the file
 * cannot be opened, the current style stays.
 */
#include "SkinStyleSheet.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>

bool SkinStyleSheet::read(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // Text after the first zero byte is dropped.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    *text = QString::fromLatin1(bytes);
    return true;
}

void SkinStyleSheet::apply()
{
    QString text;
    if (read(QCoreApplication::applicationDirPath() + QStringLiteral("/skin/style.qss"), &text))
        qApp->setStyleSheet(text);
}
