#pragma once

#include "KivExport.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

class QSettings;

namespace KIVNS {

// Qt's way to the safe writer: a file is replaced only once every byte of
// its new content is on the disk, and a failure says why in words, in the
// language of the program's translators (context "KivSaveFile") where they
// know them. Qt's own save file is not used: when its last flush fails (a
// full disk) it still renames the empty or cut file over the old one and
// reports success.
class KIV_EXPORT KivSaveFile {
public:
    // Writes bytes to path. Empty when written; otherwise why not, and the
    // old file as it was, with no temporary left beside it.
    static QString write(const QString& path, const QByteArray& bytes);

    // Changes the INI settings file at path as change does to a QSettings
    // over it, and writes the result as write does, under the lock file that
    // QSettings itself takes; QSettings' own writing has the fault above.
    // A missing folder is made first, as QSettings would; when it cannot be,
    // the reason is why (a read-only disk), not that it is missing.
    // When written, *after (if given) holds every key and value of the file.
    static QString writeSettings(const QString& path, const std::function<void(QSettings&)>& change,
                                 QVariantMap* after = nullptr);
    // The system's words for an error number, as the texts above give it,
    // in the language of the program's translators where they know it.
    static QString errorText(int error);

    // Every key and value of the INI settings file at path. QSettings keeps
    // the files it has read in a cache that can miss a write made beside it
    // within the same millisecond; these are read afresh.
    static QVariantMap readSettings(const QString& path);
};

} // namespace KIVNS
