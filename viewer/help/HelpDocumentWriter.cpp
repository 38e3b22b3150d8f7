// Turns the user guide's Markdown source into the PDF shipped in help/.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

// Takes the Markdown path and the PDF path. Returns 0 on success, 1 when a file cannot be read or
// written and 2 for a wrong number of arguments.
int main(int argc, char** argv)
{
    // Fonts and text layout need the application object, so it comes before the document.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <guide.md> <guide.pdf>\n", argv[0]);
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setMarkdown(QString::fromUtf8(source.readAll()));

    // Written whole beside the target, then put in its place.
    QSaveFile target(QString::fromLocal8Bit(argv[2]));
    if (!target.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    {
        // The inner block ends the writer before commit() closes the file it writes to.
        QPdfWriter pdf(&target);
        pdf.setTitle(QStringLiteral("Morvane User Guide"));
        pdf.setCreator(QStringLiteral("Morvane"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        document.print(&pdf);
    }
    // Reports earlier write errors too; on failure an existing PDF stays as it was.
    if (!target.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
