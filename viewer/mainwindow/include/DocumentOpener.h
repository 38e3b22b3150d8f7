#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Hands documents to the desktop's opener ("xdg-open") and watches it to the
// end: the opener may start and then give up (no program for the file's
// type), which only its exit status tells.
class DocumentOpener : public QObject {
    Q_OBJECT

public:
    explicit DocumentOpener(QObject* parent = nullptr);
    ~DocumentOpener() override;

    // Takes over the desktop's opening of local files in this process, so
    // that every link to a file is watched too; until destroyed.
    void handleFileUrls();

public slots:
    // Returns at once; failed follows when the document was not shown.
    void openUrl(const QUrl& url);

signals:
    void failed(const QUrl& url);

private:
    bool m_handlesFiles = false;
};
