#include "CNoticePopup.h"
#include "CommandTool.h"
#include "DeviceFinderPanel.h"
#include "FakeDeviceLogic.h"
#include "MorvaneMain.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using KIVNS::CNoticePopup;

namespace {

// Receives the URLs the window hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot taking a QUrl, because QDesktopServices calls the handler by its method
    // name.
    void open(const QUrl& url) { opened << url; }
};

class MaintenanceCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook holds this fixture's address, so it has to be cleared before the fixture goes.
        CNoticePopup::setTestHook([this](CNoticePopup& box) {
            boxes << box.text();
            return 0;
        });
        record = QString::fromStdString(dir.file("nic.txt"));
        // The tool is a child process and inherits the environment; this is how it learns where to
        // write.
        setenv("KIV_NIC_RECORD", record.toLocal8Bit().constData(), 1);
        // A test that stops at a failed assertion may leave this set, and the tool would then
        // linger in the next test.
        unsetenv("KIV_NIC_STAY_MS");
        window = std::make_unique<MorvaneMain>(fake);
        window->setToolFolder(QStringLiteral(KIV_NIC_TOOL_DIR));
    }
    void TearDown() override
    {
        // The window goes while the hook is still in place, so a notice raised during its
        // destruction still lands in boxes.
        window.reset();
        CNoticePopup::setTestHook(nullptr);
    }

    kivtest::TempDir dir;
    // Declared before the window, which is built on it: members are destroyed in reverse order, so
    // the fake outlives the window.
    FakeDeviceLogic fake;
    std::unique_ptr<MorvaneMain> window;
    QString record;
    QStringList boxes;
};

// Polls for at most ten seconds, running step before each round of events. If done holds at the
// start, step is not called at all. The final call to done lets a condition met in the last round
// still count.
bool waitUntil(const std::function<bool()>& done, const std::function<void()>& step = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        if (step)
            step();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// A file that is missing gives the same empty list as an empty one, so callers can poll before the
// tool has written. The newline ending each record adds no extra entry.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

} // namespace

TEST_F(MaintenanceCommands, NetworkCardToolGetsLanguageAndCard)
{
    // From the menu: no card.
    CommandTool::instance()->m_nicPropertySettingsAction->trigger();
    ASSERT_TRUE(waitUntil([&] { return linesOf(record).size() == 1; }));
    // The trailing bar stands for an empty fourth argument: -n is followed by an empty string, not
    // left out.
    EXPECT_EQ(linesOf(record), QStringList{"-l|0|-n|"});

    // From the device panel, in any language but exactly "English": "1".
    for (const char* lang : {"Chinese", "english"}) {
        fake.lang = lang;
        // Without this the line of the previous run would satisfy the wait at once.
        QFile::remove(record);
        // Asked again until the run before has ended and this one has answered.
        ASSERT_TRUE(waitUntil([&] { return linesOf(record).size() == 1; },
                              [&] { emit window->deviceFinder()->Card_NetworkCardPropertySetting("SimNIC-0"); }));
        // One line despite the repeated requests: the tool writes before it ends, and the wait
        // checks the record before asking again.
        EXPECT_EQ(linesOf(record), QStringList{"-l|1|-n|SimNIC-0"}) << lang;
    }
    // Requests ignored while the tool was running bring up no notice either.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MaintenanceCommands, ASecondRequestWhileTheToolRunsStartsNothing)
{
    // Set before the request, since a child takes its environment when it starts.
    setenv("KIV_NIC_STAY_MS", "1500", 1);
    emit window->deviceFinder()->Card_NetworkCardPropertySetting("first");
    ASSERT_TRUE(waitUntil([&] { return linesOf(record).size() == 1; }));
    // The first tool's line is already there, so this request meets a running process.
    emit window->deviceFinder()->Card_NetworkCardPropertySetting("second");
    unsetenv("KIV_NIC_STAY_MS");
    // Once the first has ended, the next request starts the tool again.
    ASSERT_TRUE(waitUntil([&] { return linesOf(record).size() == 2; },
                          [&] { emit window->deviceFinder()->Card_NetworkCardPropertySetting("third"); }));
    // The missing "second" shows that a request made meanwhile is dropped, not queued.
    EXPECT_EQ(linesOf(record), (QStringList{"-l|0|-n|first", "-l|0|-n|third"}));
}

TEST_F(MaintenanceCommands, OnlyTheToolBesideTheProgramIsStarted)
{
    // A tool of the same name found in the search path is never used.
    kivtest::TempDir elsewhere;
    const std::string fakeTool = elsewhere.file("ZurSetNICCfg");
    kivtest::writeFileBytes(fakeTool, "#!/bin/sh\ntouch " + dir.file("planted") + "\n");
    QFile::setPermissions(QString::fromStdString(fakeTool), QFile::ReadOwner | QFile::ExeOwner);
    // The planted folder comes first, so a search by name would find its script before anything
    // else. An unset PATH is replaced by an empty string, as a null pointer must not be appended.
    const std::string path = elsewhere.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    window->setToolFolder(QString::fromStdString(dir.path()));
    emit window->deviceFinder()->Card_NetworkCardPropertySetting("card");
    // Checked before any events are processed: the failed start has to be reported within the
    // signal's own call.
    EXPECT_EQ(boxes, QStringList{"The network card tool could not be started!"});
    QApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("planted"))));
}

TEST(HelpDocumentUrl, OnlyPdfFilesInTheHelpFolderItself)
{
    kivtest::TempDir dir;
    const QString root = QString::fromStdString(dir.path());
    // A folder with a PDF suffix, to show that the name alone is not enough.
    ASSERT_TRUE(QDir(root).mkpath("help/sub.pdf"));
    ASSERT_TRUE(QDir(root).mkpath("outside"));
    for (const char* name : {"help/guide.pdf", "help/UPPER.PDF", "help/a&b |c;%x.pdf", "help/notes.txt",
                             "outside/x.pdf", "help/sub.pdf/inner.pdf"})
        kivtest::writeFileBytes(dir.file(name), "%PDF");
    // The link's own path lies in the help folder, but its target does not.
    ASSERT_TRUE(QFile::link(root + "/outside/x.pdf", root + "/help/link.pdf"));
    const QString help = root + "/help/";

    struct Case {
        QString path;
        bool opens;
    };
    // The path with ".." begins with the help folder as text yet resolves outside it, so a plain
    // prefix comparison would accept it. The name with "&", "|", ";" and "%x" has to survive the
    // conversion to a URL and back.
    const Case cases[] = {
        {help + "guide.pdf", true},
        {help + "UPPER.PDF", true},
        {help + "a&b |c;%x.pdf", true},
        {help + "notes.txt", false},
        {help + "sub.pdf", false},
        {help + "sub.pdf/inner.pdf", false},
        {help + "../outside/x.pdf", false},
        {root + "/outside/x.pdf", false},
        {help + "link.pdf", false},
        {help + "missing.pdf", false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QUrl url = MorvaneMain::helpDocumentUrl(c.path, help);
        EXPECT_EQ(!url.isEmpty(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(url.isLocalFile());
            // Compared with the canonical path, since the temporary folder may itself be reached
            // through a link.
            EXPECT_EQ(url.toLocalFile(), QFileInfo(c.path).canonicalFilePath());
        }
    }
    // A missing folder has an empty canonical path, which as a prefix would match every file; the
    // existing guide must still be refused.
    EXPECT_TRUE(MorvaneMain::helpDocumentUrl(help + "guide.pdf", root + "/missing/").isEmpty());
}

TEST_F(MaintenanceCommands, HelpEntriesOpenNothingOutsideTheHelpFolder)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    kivtest::writeFileBytes(dir.file("manual.pdf"), "%PDF");
    QAction stray(QStringLiteral("manual.pdf"), nullptr);
    // A real PDF with the property an entry carries, so its location is what rules it out.
    stray.setProperty("filePath", QString::fromStdString(dir.file("manual.pdf")));
    ASSERT_TRUE(QObject::connect(&stray, SIGNAL(triggered()), window.get(), SLOT(onOpenHelpDocumentFile())));
    stray.trigger();
    // Called directly, without an entry behind it.
    QMetaObject::invokeMethod(window.get(), "onOpenHelpDocumentFile");
    EXPECT_TRUE(recorder.opened.isEmpty());
    // The registration is process-wide, and a later test opens file URLs that must not end up
    // here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Without a program for PDF files the operator is told where the guide is.
TEST_F(MaintenanceCommands, AGuideThatCannotBeOpenedIsShownByItsPlace)
{
    QAction* guide = nullptr;
    for (QAction* document : CommandTool::instance()->m_helpDocumentActions)
        if (document->text() == QStringLiteral("Morvane User Guide.pdf"))
            guide = document;
    ASSERT_NE(guide, nullptr);
    QList<QUrl> asked;
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens);
        boxes.clear();
        asked.clear();
        // The opener refers to locals of this test and is replaced in each round, so it answers
        // with that round's value.
        window->setUrlOpener([&](const QUrl& url) {
            asked << url;
            return opens;
        });
        guide->trigger();
        ASSERT_EQ(asked.size(), 1);
        const QString place = QDir::toNativeSeparators(asked[0].toLocalFile());
        EXPECT_TRUE(place.endsWith(QStringLiteral("Morvane User Guide.pdf")));
        if (opens) {
            EXPECT_TRUE(boxes.isEmpty());
        } else {
            ASSERT_EQ(boxes.size(), 1);
            // The path stands alone on the last line of the notice.
            EXPECT_TRUE(boxes[0].endsWith(QLatin1Char('\n') + place)) << boxes[0].toStdString();
        }
    }
}

// The desktop's opener may start and then give up: its end decides. Help
// and the links of the done hints (which hand their file to the desktop)
// alike; the opener is played by a script in the search path.
TEST_F(MaintenanceCommands, ADocumentTheDesktopDoesNotShowIsShownByItsPlace)
{
    QAction* guide = nullptr;
    for (QAction* document : CommandTool::instance()->m_helpDocumentActions)
        if (document->text() == QStringLiteral("Morvane User Guide.pdf"))
            guide = document;
    ASSERT_NE(guide, nullptr);
    // Lies outside the help folder, which does not matter for links.
    const QString exported = QString::fromStdString(dir.file("cam.camcfg"));
    kivtest::writeFileBytes(exported.toStdString(), "<config/>");
    const QByteArray searchPath = qgetenv("PATH");
    struct Case {
        const char* name;
        const char* opener; // script body; null: no opener at all
        bool shown;
        const char* said;   // null: no program for the kind of file
    };
    // Where shown is false and said is null, the notice for a missing program is expected; exit
    // status 3 and an absent opener both lead there.
    const Case cases[] = {
        {"viewer found", "exit 0", true, nullptr},
        {"no program for the type", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false,
         nullptr},
        {"no opener", nullptr, false, nullptr},
        {"syntax error", "exit 1", false, "The desktop's opener did not accept its command line. The file is here:"},
        {"file not found", "exit 2", false, "The desktop did not find the file. It should be here:"},
        {"action failed", "exit 4", false, "The program for this file could not show it. The file is here:"},
        {"unknown status", "exit 9", false, "The desktop's opener failed with exit status 9. The file is here:"},
        {"opener killed", "kill -9 $$", false, "The desktop's opener ended abnormally. The file is here:"},
    };
    for (const Case& c : cases) {
        for (const bool help : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (help ? " help" : " link"));
            kivtest::TempDir bin;
            const QString asked = QString::fromStdString(bin.file("asked"));
            if (c.opener) {
                const std::string script = bin.file("xdg-open");
                // While the script runs the search path holds just its own folder, so it has to
                // manage with the shell's built-in commands.
                kivtest::writeFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + asked.toStdString() + "'\n" +
                                                    c.opener + "\n");
                QFile::setPermissions(QString::fromStdString(script), QFile::ReadOwner | QFile::ExeOwner);
            }
            // Replaced rather than extended, so that an opener installed on the machine cannot be
            // found.
            qputenv("PATH", QByteArray::fromStdString(bin.path()));
            boxes.clear();
            if (help)
                guide->trigger();
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(exported));
            // Idle processes alone would not prove that the opener ran, so its file is awaited
            // too. Without an opener no such file can appear.
            const bool ended = waitUntil([&] {
                for (QProcess* opener : window->findChildren<QProcess*>())
                    if (opener->state() != QProcess::NotRunning)
                        return false;
                return !c.opener || QFileInfo::exists(asked);
            });
            // Restored before the assertion, which would otherwise leave the test with the short
            // search path.
            qputenv("PATH", searchPath);
            ASSERT_TRUE(ended);
            // Help documents are opened by their canonical path, a link's file by the path it was
            // given.
            const QString place = help ? QDir::toNativeSeparators(QFileInfo(guide->property("filePath").toString())
                                                                      .canonicalFilePath())
                                       : exported;
            if (c.opener) {
                // The opener receives a plain path, not a file URL.
                EXPECT_EQ(linesOf(asked), QStringList{place});
            }
            if (c.shown) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
                continue;
            }
            const QString noProgram = help ? QStringLiteral("No program to show PDF files was found. The document is here:")
                                           : QStringLiteral("No program to show this file was found. The file is here:");
            ASSERT_EQ(boxes.size(), 1);
            // With exit status 9, for example, the number appears in the first line and the path
            // in the second, for help and link alike.
            EXPECT_EQ(boxes[0], (c.said ? QString::fromLatin1(c.said) : noProgram) + '\n' + place);
        }
    }
}

#include "MaintenanceCommandsTest.moc"
