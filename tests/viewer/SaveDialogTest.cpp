#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "SaveFileChooser.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Question {
    QString title;
    QString text;
};

// Answers the replace question that is up, if any; true when it did.
bool answerQuestion(QMessageBox::StandardButton answer, std::vector<Question>& asked)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return false;
    asked.push_back({box->windowTitle(), box->text()});
    box->button(answer)->click();
    return true;
}

const QString kReplace = QStringLiteral("%1 already exists.\nDo you want to replace it?");

// Qt's own dialog: a name typed into it, the questions answered in turn;
// the dialog shown again is cancelled.
TEST(SaveFileChooser, AsksOnceBeforeReplacingAndNoReturnsToTheDialog)
{
    struct Case {
        const char* typed;
        std::vector<QMessageBox::StandardButton> answers;
        const char* chosen; // empty: cancelled
        std::vector<const char*> askedAbout;
        int shown;
    };
    const Case cases[] = {
        // The dialog saw "cam1", which does not exist: the completed name is asked about.
        {"cam1", {QMessageBox::No}, "", {"cam1.camcfg"}, 2},
        {"cam1", {QMessageBox::Yes}, "cam1.camcfg", {"cam1.camcfg"}, 1},
        // The dialog asked itself: once is enough.
        {"cam1.camcfg", {QMessageBox::Yes}, "cam1.camcfg", {"cam1.camcfg"}, 1},
        {"cam1.camcfg", {QMessageBox::No}, "", {"cam1.camcfg"}, 2},
        {"fresh", {}, "fresh.camcfg", {}, 1},
        {"cam1.txt", {}, "cam1.txt", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        kivtest::TempDir dir;
        kivtest::writeFileBytes(dir.file("cam1.camcfg"), "old");
        const QString folder = QString::fromStdString(dir.path());
        int shown = 0;
        std::vector<Question> asked;
        size_t answered = 0;
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (answered < c.answers.size() && answerQuestion(c.answers[answered], asked)) {
                ++answered;
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name || !dialog->isVisible())
                return;
            // Queued: the dialog's own question runs its loop inside accept,
            // and a timer is not called again while its call runs.
            if (++shown > 1) {
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                return;
            }
            dialog->setDirectory(folder);
            name->setText(QString::fromLatin1(c.typed));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        driver.start();
        const QString chosen =
            SaveFileChooser::choose(nullptr, QStringLiteral("save path"), folder + QStringLiteral("/Sim3D-R2"),
                                    QStringLiteral("CAMCFG(*.camcfg)"));
        driver.stop();
        EXPECT_EQ(chosen, *c.chosen ? folder + QLatin1Char('/') + QLatin1String(c.chosen) : QString());
        EXPECT_EQ(shown, c.shown);
        ASSERT_EQ(asked.size(), c.askedAbout.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].text, kReplace.arg(QLatin1String(c.askedAbout[i])));
            EXPECT_EQ(asked[i].title, "save path");
        }
        EXPECT_EQ(kivtest::readFileBytes(dir.file("cam1.camcfg")), "old");
    }
}

// The desktop's own (GTK) save dialog on a real X server, typed into by
// xdotool as an operator types: the dialog checks only the name as typed.
// The keys come from a script of their own, so that the dialog, which runs
// on this program's event loop, is never held up by them.
using NativeSaveDialog = kivtest::WindowCommandsFixture;

// Types "cam1" and Return into the dialog once it has the focus, waits for
// it to go and, when it comes back, cancels it; keys that went astray are
// sent again. The dialog is known by its window, as the question has its
// title too. Says each step; gives up after a minute without the dialog.
const char* const kTypist = R"(
name='^save path$'
dialog=$(xdotool search --sync --onlyvisible --name "$name" | head -n 1)
visible() { xdotool search --onlyvisible --name "$name" 2>/dev/null | grep -qx "$dialog"; }
# wait_until shown|gone tenths
wait_until() {
    i=0
    while [ $i -lt $2 ]; do
        if visible; then [ $1 = shown ] && return 0; else [ $1 = gone ] && return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}
press() {
    for try in 1 2 3; do
        xdotool windowfocus --sync "$dialog"
        sleep 0.5
        "$@"
        wait_until gone 150 && return 0
    done
    return 1
}
type_name() { xdotool key ctrl+a && xdotool type --delay 30 cam1 && xdotool key Return; }
press type_name || exit 1
echo typed
wait_until shown 600 || exit 1
echo back
press xdotool key Escape
)";

TEST_F(NativeSaveDialog, DISABLED_XvfbGtkAsksBeforeACompletedNameReplacesAFile)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}), 0) << "xdotool is missing";
    const char* camera = "Sim3D-0002";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    window->setFileChooser(nullptr);
    kivtest::writeFileBytes(dir.file("cam1.camcfg"), "old");
    // The dialog opens in the working folder, where the proposed name lies.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));

    QProcess typist;
    typist.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(kTypist)});
    ASSERT_TRUE(typist.waitForStarted(10000));
    bool qtDialog = false;
    std::vector<Question> asked;
    QTimer answering;
    answering.setInterval(50);
    QElapsedTimer clock;
    clock.start();
    QString steps;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        steps += QString::fromLatin1(typist.readAllStandardOutput());
        // Answered once the typist saw the dialog go, so that it does not
        // take a dialog that is quickly back for keys gone astray.
        if (steps.contains(QLatin1String("typed")) || typist.state() == QProcess::NotRunning)
            answerQuestion(QMessageBox::No, asked);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        qtDialog |= dialog && dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A dialog the typist left behind is closed, for the test to fail
        // rather than hang.
        if (dialog && (typist.state() == QProcess::NotRunning || clock.elapsed() > 150000))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    answering.start();
    // The export's dialog returns when it is cancelled or a file was saved.
    emit window->deviceFinder()->Cam_ExportAttribute(QString::fromLatin1(camera));
    answering.stop();
    QDir::setCurrent(before);
    if (!typist.waitForFinished(10000))
        typist.kill();
    typist.waitForFinished(5000);
    steps = (steps + QString::fromLatin1(typist.readAllStandardOutput())).simplified();

    ASSERT_FALSE(qtDialog) << "Qt's own dialog was shown, not the desktop's";
    EXPECT_EQ(asked.size(), 1u) << "no question before the file was replaced";
    for (const Question& question : asked) {
        EXPECT_EQ(question.text, kReplace.arg(QStringLiteral("cam1.camcfg")));
        EXPECT_EQ(question.title, "save path");
    }
    EXPECT_EQ(steps, "typed back") << "the dialog did not come back after No";
    EXPECT_EQ(kivtest::readFileBytes(dir.file("cam1.camcfg")), "old");
    EXPECT_FALSE(QFileInfo::exists(path("cam1")));
    EXPECT_TRUE(doneHints().isEmpty()) << doneHints().join(',').toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
}

} // namespace
