#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Hands documents to the desktop's opener ("xdg-open") and watches it to the
// end: the opener may start and then give up (no program for the file's
// type, no such file, a program that failed), which only its exit status
// tells.
class DocumentOpener : public QObject {
    Q_OBJECT

public:
    // The opener's exit statuses.
    enum Status { SyntaxError = 1, FileNotFound = 2, NoProgram = 3, ActionFailed = 4, Crashed = -1 };

    explicit DocumentOpener(QObject* parent = nullptr);
    ~DocumentOpener() override;

    // Takes over the desktop's opening of local files in this process, so
    // that every link to a file is watched too; until destroyed.
    void handleFileUrls();

public slots:
    // Returns at once; failed follows when the document was not shown.
    void openUrl(const QUrl& url);

signals:
    // status: the opener's exit status; NoProgram when there is no opener,
    // Crashed when it did not exit by itself.
    void failed(const QUrl& url, int status);

private:
    bool m_handlesFiles = false;
};
