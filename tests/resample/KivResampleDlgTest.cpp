/*
 * Drives the resample dialog through its facade inside a running Qt application and compares
 * result codes, stored parameters, message boxes, widget states and log records with fixed
 * expectations. ShowDialog blocks until its window closes, so showDialog runs it within
 * whileModal, whose timer keeps firing in the dialog's own event loop and hands the window to the
 * test's handler. The handler does its checks, operates the widgets and must end by closing the
 * dialog. Only then does the test continue with the DialogRun and read the facade back through
 * paramsOf. The language and the log hook are shared by the whole process, so tests that change
 * them put them back.
 */
#include "KivFastLoggerPrivate.h"
#include "KivImage.h"
#include "KivImageWnd.h"
#include "KivMultiLanguage.h"
#include "KivResample.h"
#include "KivResampleDlg.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

using KIVNS::KivImage;
using KIVNS::KivResampleDlg;

namespace {

// At one tick every 5 ms this is at least 20 seconds. The count covers the whole body of
// whileModal, not a single window.
constexpr int kFailsafeTicks = 4000;

// Uses EXPECT instead of ASSERT because ASSERT needs a function that returns void; a refused
// matrix is reported and the image is returned all the same.
KivImage imageOf(const cv::Mat& mat)
{
    KivImage image;
    EXPECT_TRUE(image.SetMat(mat));
    return image;
}

// Calls onModal for each modal window that comes up while body runs; the
// handler closes it. A window left open too long is closed as a failure.
void whileModal(const std::function<void(QWidget*)>& onModal, const std::function<void()>& body)
{
    // A QPointer turns null when its widget is destroyed, so a new window that happens to get the
    // address of an earlier one is still seen as new.
    QPointer<QWidget> last;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    // This runs on the thread that is blocked in body, called from the event loop of whatever
    // modal window is open there. That is why the handlers may touch widgets directly.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Ticks are counted whether or not a window is open and are not reset. Once the limit is
        // passed, any modal window that shows up is closed at once, so a handler that forgot to
        // close its dialog ends in a failure and not in a hang.
        if (++ticks > kFailsafeTicks && modal) {
            ADD_FAILURE() << "modal window left open: " << modal->objectName().toStdString();
            modal->close();
            return;
        }
        // Only the latest window is remembered. It is handed over once however many ticks it stays
        // open, but a dialog that becomes active again after a box above it has closed would be
        // handed over a second time.
        if (!modal || modal == last)
            return;
        // Set before the handler runs, because the handler may close and destroy the window, and
        // the QPointer has to be taken from a live object.
        last = modal;
        onModal(modal);
    });
    // The timer has to be running before body starts: body does not return while a window is open,
    // so nothing after it could close that window.
    timer.start();
    body();
    timer.stop();
}

// Finds a widget at any depth below the dialog by type and object name; asking for QWidget matches
// every kind of widget. A missing one is reported by name and comes back as null, so callers that
// use the result directly depend on the names matching those in the dialog.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Goes by the object name, so the tests do not need the dialog's own class. Renaming the dialog
// object would make showDialog treat it as an unknown window, note it and close it.
bool isDialog(QWidget* modal)
{
    return modal->objectName() == QLatin1String("KivResampleDlgIm");
}

// Sends real key events so that the spin box goes through its editing path, which setValue would
// bypass. The old text is cleared first, since the digits would otherwise join it, and Return
// finishes the edit.
void typeInto(QSpinBox* spin, int value)
{
    spin->setFocus();
    spin->clear();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Return);
}

// Grey levels of the preview at a grid of points inside its centre third.
std::vector<int> previewLevels(QWidget* dialog)
{
    // grab() renders the label together with its children on the spot, so the levels are current
    // right after a change and no paint event has to be awaited.
    auto* label = child<QLabel>(dialog, "label_img");
    const QImage grab = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> levels;
    // A label of 300 x 240 gives side 80, so the offsets run from -40 to 38 in steps of 3: 27
    // points on each axis. Keeping to the centre avoids whatever surrounds the picture in the
    // label.
    const int side = std::min(grab.width(), grab.height()) / 3;
    const QPoint centre = grab.rect().center();
    for (int dy = -side / 2; dy <= side / 2; dy += 3)
        for (int dx = -side / 2; dx <= side / 2; dx += 3)
            levels.push_back(qGray(grab.pixel(centre + QPoint(dx, dy))));
    return levels;
}

// The three values a facade stores, in the order in which SetParam takes them. The zero defaults
// matter to KeepRatioCase, where a width of 0 means that nothing is preset.
struct Params {
    int width = 0;
    int height = 0;
    int method = 0;

    bool operator==(const Params& other) const
    {
        return width == other.width && height == other.height && method == other.method;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Params; a failed comparison then prints sizes instead of raw bytes.
void PrintTo(const Params& p, std::ostream* os)
{
    *os << p.width << " x " << p.height << ", method " << p.method;
}

// The GetParam call is checked as well, so a failing read is not mistaken for a wrong value.
Params paramsOf(KivResampleDlg& facade)
{
    Params p;
    EXPECT_EQ(facade.GetParam(&p.width, &p.height, &p.method), 0);
    return p;
}

// What came up while ShowDialog ran: its result and the message boxes, as
// "title: text", in order.
struct DialogRun {
    // No test expects -1, so a run that never stored a result cannot pass.
    long result = -1;
    QStringList boxes;
};

// Runs ShowDialog on src. The dialog goes to onDialog, which must close it;
// message boxes are noted and answered; any other modal window is noted by
// its object name and closed.
DialogRun showDialog(KivResampleDlg& facade, KivImage& src, const std::function<void(QWidget*)>& onDialog = {})
{
    DialogRun run;
    whileModal(
        [&](QWidget* modal) {
            // Message boxes are sorted out first and accepted at once so that ShowDialog can go
            // on. Tests that expect none check that boxes is empty, which turns a surprise box
            // into a failure showing its text.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                run.boxes << box->windowTitle() + ": " + box->text();
                box->accept();
            } else if (isDialog(modal) && onDialog) {
                onDialog(modal);
            } else {
                // Without an onDialog handler the dialog itself lands here too. Its name then
                // appears in boxes, which is how a test that expects a message box alone notices
                // that the dialog opened.
                run.boxes << modal->objectName();
                modal->close();
            }
        },
        [&] { run.result = facade.ShowDialog(src); });
    return run;
}

// Collects log records while it lives, each as "function tag line", for example "SetParam start
// 113". The hook captures this object, so the destructor removes it before the members go.
class LogCapture {
public:
    LogCapture()
    {
        KIVNS::KivFastLoggerPrivate::SetCaptureHook([this](const KIVNS::KivLogRecord& r) {
            // Guards the list in case a record arrives from another thread while lines() copies
            // it. lines() returns a copy for the same reason: the caller can walk through it
            // without holding the lock.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(r.function + " " + r.tag + " " + std::to_string(r.line));
        });
    }
    ~LogCapture() { KIVNS::KivFastLoggerPrivate::SetCaptureHook({}); }
    std::vector<std::string> lines()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A new facade holds -1 x -1 with method 0, and Execute then answers with the code that SetParam
// gives for a width out of range.
TEST(KivResampleDlgFacade, StateTable)
{
    KivResampleDlg facade;
    EXPECT_EQ(paramsOf(facade), (Params{-1, -1, 0}));
    KivImage src = imageOf(cv::Mat(10, 10, CV_8UC1, cv::Scalar(5)));
    KivImage dst;
    EXPECT_EQ(facade.Execute(src, &dst), 11200001);

    ASSERT_EQ(facade.SetParam(20, 30, 4), 0);
    struct Case {
        int width;
        int height;
        int method;
        long expected;
    };
    // Each row breaks exactly one rule, just outside the accepted ranges of 1 to 40000 for both
    // sides and 0 to 5 for the method.
    const Case refused[] = {{0, 10, 0, 11200001},     {40001, 10, 0, 11200001}, {10, 0, 0, 11200002},
                            {10, 40001, 0, 11200002}, {10, 10, 6, 11200003},    {10, 10, -1, 11200003}};
    // After each refusal the earlier 20 x 30, method 4 must still be there in full: a refused call
    // stores none of its values, not even the valid ones.
    for (const Case& c : refused) {
        EXPECT_EQ(facade.SetParam(c.width, c.height, c.method), c.expected);
        EXPECT_EQ(paramsOf(facade), (Params{20, 30, 4}));
    }

    int height = 0;
    int untouched = 77;
    // Each output pointer of GetParam may be null on its own; the others are still filled.
    EXPECT_EQ(facade.GetParam(nullptr, &height, nullptr), 0);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(facade.GetParam(&untouched, nullptr, nullptr), 0);
    EXPECT_EQ(untouched, 20);

    ASSERT_EQ(facade.Execute(src, &dst), 0);
    KivImage expected;
    // Execute has to give the same samples as a direct Resample call with the stored parameters.
    // The infinity norm is the largest difference, so 0 means that every sample is equal.
    ASSERT_EQ(KIVNS::KivResample().Resample(src, &expected, 20, 30, 4), 0);
    EXPECT_EQ(cv::norm(dst.Mat(), expected.Mat(), cv::NORM_INF), 0.0);
}

// Compares the application pointer both while two facades live and after they are gone, so neither
// creating nor destroying a facade may replace the host's application.
TEST(KivResampleDlgFacade, HostApplicationIsKept)
{
    QCoreApplication* host = QCoreApplication::instance();
    {
        KivResampleDlg first;
        KivResampleDlg second;
        EXPECT_EQ(QCoreApplication::instance(), host);
    }
    EXPECT_EQ(QCoreApplication::instance(), host);
}

// The number in each entry is the record's line field and the lists are compared as a whole. A log
// call that moves, an additional record or a changed order fails here, and the expected list then
// has to follow.
TEST(KivResampleDlgFacade, LogRecords)
{
    LogCapture capture;
    KivResampleDlg facade;
    KivImage src = imageOf(cv::Mat(4, 4, CV_8UC1, cv::Scalar(5)));
    KivImage dst;
    facade.SetParam(0, 1, 0);
    facade.SetParam(2, 2, 0);
    facade.GetParam(nullptr, nullptr, nullptr);
    facade.Execute(src, &dst);
    // A refused SetParam ends without its end record.
    const std::vector<std::string> expected = {"SetParam start 113", "SetParam start 113", "SetParam end 132",
                                               "GetParam start 139", "GetParam end 152",   "Execute start 159",
                                               "Execute end 162"};
    EXPECT_EQ(capture.lines(), expected);
}

// Opening takes the size over from the image: the facade starts at -1 x -1 and holds 640 x 480
// after Cancel, although nobody called SetParam.
TEST(KivResampleDlgWindow, OpensWithTheImageSizeAndCancelKeepsIt)
{
    LogCapture capture;
    KivResampleDlg facade;
    KivImage src = imageOf(cv::Mat(480, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
    const DialogRun run = showDialog(facade, src, [](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Resample"));
        // Runs the same checks on both axes; the image is 640 wide and 480 high, so swapped axes
        // would show.
        for (const auto& [spinName, sliderName, value] :
             {std::tuple{"spinBox_x", "horizontalSlider_x", 640}, std::tuple{"spinBox_y", "horizontalSlider_y", 480}}) {
            auto* spin = child<QSpinBox>(modal, spinName);
            EXPECT_EQ(spin->value(), value);
            // Typed values may go past the limit; editing clamps them.
            EXPECT_EQ(spin->minimum(), 1);
            EXPECT_EQ(spin->maximum(), 100000000);
            // A held arrow repeats only after three seconds.
            EXPECT_EQ(spin->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold), 3000);
            auto* slider = child<QSlider>(modal, sliderName);
            EXPECT_EQ(slider->value(), value);
            EXPECT_EQ(slider->minimum(), 1);
            EXPECT_EQ(slider->maximum(), 40000);
            EXPECT_EQ(slider->tickInterval(), 2000);
            EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);
        }
        for (const char* name : {"label_x2", "label_y2"})
            EXPECT_EQ(child<QLabel>(modal, name)->text(), QStringLiteral("40000"));
        auto* combo = child<QComboBox>(modal, "comboBox");
        EXPECT_EQ(combo->currentIndex(), 0);
        // The texts are compared exactly, including the blank at the end of "Pixel area ".
        const QStringList names = {"Bilinear", "Nearest neighbor", "Pixel area ", "Bicubic", "Lanczos", "Weight"};
        // A failed ASSERT leaves only this handler, with the dialog still open; the failsafe in
        // whileModal then closes it.
        ASSERT_EQ(combo->count(), names.size());
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i), names[i]);
            // The item data has to equal the row, which ties each text to the method number that
            // Resample takes.
            EXPECT_EQ(combo->itemData(i).toInt(), i);
        }
        const std::pair<const char*, const char*> texts[] = {
            {"label_type", "Method:"},         {"label_ratio", "X Resolution"}, {"label_yratio", "Y Resolution"},
            {"checkBox_ratio", "Keep Image Ratio"}, {"pushButton_ok", "Ok"}, {"pushButton_cancel", "Cancel"}};
        for (const auto& [name, text] : texts) {
            // Looking the widget up as QWidget and reading its "text" property lets one loop serve
            // labels, the check box and the buttons.
            QWidget* widget = child<QWidget>(modal, name);
            const QString shown = widget->property("text").toString();
            EXPECT_EQ(shown, QString::fromUtf8(text)) << name;
        }
        // Changes the width right before cancelling, so the 640 found afterwards proves that
        // Cancel drops the edit.
        child<QSpinBox>(modal, "spinBox_x")->setValue(100);
        child<QPushButton>(modal, "pushButton_cancel")->click();
    });
    EXPECT_EQ(run.result, 2);
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join('\n').toStdString();
    EXPECT_EQ(paramsOf(facade), (Params{640, 480, 0}));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ShowDialog start 77");
    // Searched for instead of expected at a fixed index, because other records may be logged while
    // the dialog is open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ShowDialog end 106"), lines.end());
}

// The size 10 x 10 is replaced by the 0 x 0 of the empty image while method 3 stays. The dialog
// does not open: no handler is passed, so its name would be in boxes.
TEST(KivResampleDlgWindow, ImageWithoutPixelsShowsInfo)
{
    KivResampleDlg facade;
    ASSERT_EQ(facade.SetParam(10, 10, 3), 0);
    KivImage empty;
    const DialogRun run = showDialog(facade, empty);
    EXPECT_EQ(run.result, 11000001);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("Info: The input image is empty!")});
    EXPECT_EQ(paramsOf(facade), (Params{0, 0, 3}));
}

// An image longer than Resample accepts opens at the largest size with its
// ratio, without any error box, and OK stores that size.
TEST(KivResampleDlgWindow, OversizedImageIsFittedWithinRange)
{
    KivResampleDlg facade;
    // cv::Mat takes rows first, so this image is 50000 wide and 10 high. Fitting it to 40000
    // scales by 0.8, which makes the height 8.
    KivImage src = imageOf(cv::Mat(10, 50000, CV_8UC1, cv::Scalar(9)));
    const DialogRun run = showDialog(facade, src, [](QWidget* modal) {
        EXPECT_EQ(child<QSpinBox>(modal, "spinBox_x")->value(), 40000);
        EXPECT_EQ(child<QSpinBox>(modal, "spinBox_y")->value(), 8);
        child<QPushButton>(modal, "pushButton_ok")->click();
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join('\n').toStdString();
    EXPECT_EQ(paramsOf(facade), (Params{40000, 8, 0}));
}

// A failing preview names its cause.
TEST(KivResampleDlgWindow, PreviewFailureShowsTheMessageOfItsCode)
{
    KivResampleDlg facade;
    // The preview cannot handle float pixels, yet the dialog still opens after the box: the
    // handler gets to press Cancel, and the result is 2 and not an error code.
    KivImage src = imageOf(cv::Mat(4, 4, CV_32FC1, cv::Scalar(1)));
    const DialogRun run = showDialog(
        facade, src, [](QWidget* modal) { child<QPushButton>(modal, "pushButton_cancel")->click(); });
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("Error: The image type is not supported!")});
}

// OK stores what Resample accepts, even from a spin box that was not
// finished with.
TEST(KivResampleDlgWindow, OkClampsTheSpinBoxes)
{
    KivResampleDlg facade;
    KivImage src = imageOf(cv::Mat(8, 64, CV_8UC1, cv::Scalar(9)));
    const DialogRun run = showDialog(facade, src, [](QWidget* modal) {
        auto* spin = child<QSpinBox>(modal, "spinBox_x");
        {
            // With its signals blocked the spin box takes 50000 without anything else in the
            // dialog hearing of it. The excess value is therefore still there when OK is pressed,
            // and OK itself has to bring it down to 40000.
            const QSignalBlocker block(spin);
            spin->setValue(50000);
        }
        child<QComboBox>(modal, "comboBox")->setCurrentIndex(3);
        ASSERT_NE(modal->findChild<KIVNS::KivImageWnd*>(), nullptr);
        child<QPushButton>(modal, "pushButton_ok")->click();
        // The preview window goes before the dialog closes.
        EXPECT_EQ(modal->findChild<KIVNS::KivImageWnd*>(), nullptr);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(paramsOf(facade), (Params{40000, 8, 3}));
}

namespace {

// The step actions stand for one arrow key press, up on X and down on Y. Toggle adds nothing to
// ticking the ratio box, which is then the action under test.
enum Action { TypeX, TypeY, StepX, StepY, Toggle };

// One row of the keep-ratio table. Sizes are width first. A preset of width 0 leaves SetParam out,
// so the dialog opens with the image size; typed counts only for TypeX and TypeY. The values x and
// y are expected in the spin boxes, in the sliders and in the stored parameters.
struct KeepRatioCase {
    const char* name;
    cv::Size source;
    Params preset;
    bool keepRatio;
    Action action;
    int typed;
    int x;
    int y;
};

// Makes GoogleTest show the row's name in place of a byte dump of the struct.
void PrintTo(const KeepRatioCase& c, std::ostream* out)
{
    *out << c.name;
}

// For 1 x 64, X 640 would need Y 40960; Y stops at 40000 and X becomes 40000 / 64 = 625. For 400 x
// 100, X 2 would need Y 0.5; Y becomes 1 and X goes to 4. The rows with fractions expect them to
// go up: 9 / 4 = 2.25 gives 3, 39 / 4 = 9.75 gives 10 and 50 / 3 = 16.67 gives 17. For 1 x 100000,
// X 40000 would need Y 4000000000, more than a 32-bit int holds.
const KeepRatioCase kKeepRatioCases[] = {
    {"wide, X 2: Y floors at 1 and X follows", {400, 100}, {}, true, TypeX, 2, 4, 1},
    {"tall, Y 2: X floors at 1, Y stays", {100, 400}, {}, true, TypeY, 2, 1, 2},
    {"X beyond the height limit", {1, 64}, {}, true, TypeX, 640, 625, 40000},
    {"Y beyond the width limit", {64, 1}, {}, true, TypeY, 700, 40000, 625},
    {"ratio 0.5, Y 40000", {100, 200}, {}, true, TypeY, 40000, 20000, 40000},
    {"ratio 2, X 40000", {200, 100}, {}, true, TypeX, 40000, 40000, 20000},
    // Through the ratio these sides pass what an int holds.
    {"a column 1 x 100000, X 40000", {1, 100000}, {}, true, TypeX, 40000, 1, 40000},
    {"a row 100000 x 1, Y 40000", {100000, 1}, {}, true, TypeY, 40000, 40000, 1},
    {"no ratio, X 50000 clamps", {64, 8}, {}, false, TypeX, 50000, 40000, 8},
    {"arrow up on X carries Y along", {400, 100}, {8, 5, 0}, true, StepX, 0, 9, 3},
    {"arrow down on Y carries X along", {100, 400}, {8, 40, 0}, true, StepY, 0, 10, 39},
    {"switching on, landscape: Y from X", {300, 100}, {30, 50, 0}, true, Toggle, 0, 30, 10},
    {"switching on, portrait: X from Y", {100, 300}, {30, 50, 0}, true, Toggle, 0, 17, 50},
};

} // namespace

// Carries no state of its own; it only gives TEST_P its parameter type.
class KivResampleDlgKeepRatio : public ::testing::TestWithParam<KeepRatioCase> {};

// The keep-ratio rule, from a typed width or height, an arrow step or from
// switching it on.
TEST_P(KivResampleDlgKeepRatio, Example)
{
    const KeepRatioCase& c = GetParam();
    KivResampleDlg facade;
    if (c.preset.width > 0) {
        ASSERT_EQ(facade.SetParam(c.preset.width, c.preset.height, c.preset.method), 0);
    }
    KivImage src = imageOf(cv::Mat(c.source, CV_8UC1, cv::Scalar(3)));
    const DialogRun run = showDialog(facade, src, [&](QWidget* modal) {
        auto* spinX = child<QSpinBox>(modal, "spinBox_x");
        auto* spinY = child<QSpinBox>(modal, "spinBox_y");
        // The box is ticked before the action, so typing and stepping happen with the ratio
        // already in force.
        if (c.keepRatio)
            child<QCheckBox>(modal, "checkBox_ratio")->setChecked(true);
        if (c.action == TypeX)
            typeInto(spinX, c.typed);
        else if (c.action == TypeY)
            typeInto(spinY, c.typed);
        else if (c.action == StepX)
            QTest::keyClick(spinX, Qt::Key_Up);
        else if (c.action == StepY)
            QTest::keyClick(spinY, Qt::Key_Down);
        // Spin box and slider of each axis must agree once the ratio rule has settled, whichever
        // of them was changed.
        EXPECT_EQ(spinX->value(), c.x);
        EXPECT_EQ(spinY->value(), c.y);
        EXPECT_EQ(child<QSlider>(modal, "horizontalSlider_x")->value(), c.x);
        EXPECT_EQ(child<QSlider>(modal, "horizontalSlider_y")->value(), c.y);
        child<QPushButton>(modal, "pushButton_ok")->click();
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join('\n').toStdString();
    // Method 0 holds for every row because no preset names another one.
    EXPECT_EQ(paramsOf(facade), (Params{c.x, c.y, 0}));
}

INSTANTIATE_TEST_SUITE_P(Rows, KivResampleDlgKeepRatio, ::testing::ValuesIn(kKeepRatioCases),
                         [](const ::testing::TestParamInfo<KeepRatioCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, while the rows use blanks, commas and colons.
                             return kivtest::caseName(info.param.name);
                         });

// The preview shows the result, or the unchanged source while the source row
// is selected, and follows a change of method at once.
TEST(KivResampleDlgWindow, PreviewShowsSourceOrResult)
{
    // A checkerboard of single pixels tells the methods apart: each 2 x 2 block holds two 0 and
    // two 255, whose mean 127.5 comes out as 128, while taking every second pixel meets only one
    // colour.
    cv::Mat board(16, 16, CV_8UC1);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            board.at<uchar>(r, c) = (r + c) % 2 ? 255 : 0;
    KivImage src = imageOf(board);
    KivResampleDlg facade;
    // Halves the 16 x 16 board with pixel area. Set before the dialog opens, so the first preview
    // already shows the reduced image.
    ASSERT_EQ(facade.SetParam(8, 8, 2), 0);
    const DialogRun run = showDialog(facade, src, [](QWidget* modal) {
        const char* parameterWidgets[] = {"label_type",         "comboBox",   "checkBox_ratio", "label_ratio",
                                          "horizontalSlider_x", "spinBox_x",  "label_x1",       "label_x2",
                                          "label_yratio",       "horizontalSlider_y", "spinBox_y", "label_y1",
                                          "label_y2"};
        auto* table = child<QTableWidget>(modal, "tableWidget");
        // The result row is the one selected on opening; row 0 is the source.
        EXPECT_EQ(table->currentRow(), 1);
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Image Source"));
        EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("Resample"));
        // Pixel area of a one-pixel checkerboard halved: uniform 128.
        for (const int level : previewLevels(modal))
            EXPECT_EQ(level, 128);

        // Selecting the source row has to disable every parameter widget, and going back to row 1
        // has to enable them again.
        table->setCurrentCell(0, 0);
        for (const char* name : parameterWidgets)
            EXPECT_FALSE(child<QWidget>(modal, name)->isEnabled()) << name;
        const std::vector<int> source = previewLevels(modal);
        // Both very dark and very bright points must occur, which the uniform 128 of the result
        // could not satisfy.
        EXPECT_NE(std::find_if(source.begin(), source.end(), [](int v) { return v < 20; }), source.end());
        EXPECT_NE(std::find_if(source.begin(), source.end(), [](int v) { return v > 235; }), source.end());

        table->setCurrentCell(1, 0);
        for (const char* name : parameterWidgets)
            EXPECT_TRUE(child<QWidget>(modal, name)->isEnabled()) << name;
        for (const int level : previewLevels(modal))
            EXPECT_EQ(level, 128);

        // Nearest neighbour picks the even pixels, all black.
        child<QComboBox>(modal, "comboBox")->setCurrentIndex(1);
        for (const int level : previewLevels(modal))
            EXPECT_EQ(level, 0);
        child<QPushButton>(modal, "pushButton_cancel")->click();
        EXPECT_EQ(modal->findChild<KIVNS::KivImageWnd*>(), nullptr);
    });
    EXPECT_EQ(run.result, 2);
    // The combo box stood at method 1 when the dialog was cancelled, so 2 shows that the choice
    // was not stored.
    EXPECT_EQ(paramsOf(facade).method, 2);
}

// A click on the slider without dragging jumps to the clicked position.
TEST(KivResampleDlgWindow, SliderClickJumps)
{
    KivResampleDlg facade;
    KivImage src = imageOf(cv::Mat(8, 64, CV_8UC1, cv::Scalar(3)));
    int expected = 0;
    const DialogRun run = showDialog(facade, src, [&](QWidget* modal) {
        auto* slider = child<QSlider>(modal, "horizontalSlider_x");
        const int x = slider->width() / 4;
        // Maps the click position linearly onto 1 to 40000. On a slider 200 pixels wide, x is 50
        // and 0.25 * 39999 + 1 = 10000.75 is cut to 10000.
        expected = static_cast<int>(static_cast<double>(x) / slider->width() * (40000 - 1) + 1);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        EXPECT_EQ(slider->value(), expected);
        EXPECT_EQ(child<QSpinBox>(modal, "spinBox_x")->value(), expected);
        child<QPushButton>(modal, "pushButton_ok")->click();
    });
    EXPECT_EQ(run.result, 0);
    // If the slider had almost no width, x would be 0 and the expected value 1, and the click
    // would prove little.
    EXPECT_GT(expected, 1);
    EXPECT_EQ(paramsOf(facade).width, expected);
}

TEST(KivResampleDlgWindow, ChineseTexts)
{
    // Set before the facade and its dialog are created, so the texts are looked up in this
    // language.
    KIVNS::KivMultiLanguage::SetLanguage(KIVNS::KivLanguage::Chinese);
    KivResampleDlg facade;
    KivImage src = imageOf(cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)));
    const DialogRun run = showDialog(facade, src, [](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("重采样"));
        EXPECT_EQ(child<QComboBox>(modal, "comboBox")->itemText(5), QStringLiteral("加权"));
        EXPECT_EQ(child<QCheckBox>(modal, "checkBox_ratio")->text(), QStringLiteral("保持图像比例"));
        child<QPushButton>(modal, "pushButton_cancel")->click();
    });
    EXPECT_EQ(run.result, 2);
    KivImage empty;
    const DialogRun info = showDialog(facade, empty);
    EXPECT_EQ(info.result, 11000001);
    EXPECT_EQ(info.boxes, QStringList{QStringLiteral("信息: 输入图像为空！")});
    // Later tests in this process expect English. The checks above are EXPECTs, so a failed one
    // does not skip this line.
    KIVNS::KivMultiLanguage::SetLanguage(KIVNS::KivLanguage::English);
}

} // namespace
