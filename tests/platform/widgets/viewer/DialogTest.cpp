/*
 * Exercises a hint, a notice box and a skinned window with GoogleTest, mostly around how exec()
 * ends and what it returns. Since exec() blocks, whatever ends it has to be arranged beforehand:
 * by a static test hook, a timer or a worker thread. Small guard objects install a hook and clear
 * it again at scope exit, so it cannot leak into the next test. Tests that might hang also put a
 * Watchdog on the dialog. Inner labels and buttons are looked up by object name, so renaming them
 * in the widgets breaks these tests.
 */
#include "CHintToast.h"
#include "CNoticePopup.h"
#include "CSkinnedWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace KIVNS;

namespace {

// Ends a modal run that a fault left hanging, so a broken build fails
// instead of stalling the suite.
class Watchdog {
public:
    // Declare it after the dialog it watches: the timer's lambda keeps a raw pointer, and reverse
    // destruction order stops the timer before the dialog goes. The ten seconds run from
    // construction, so one Watchdog covers whatever exec() calls follow it in the scope. The timer
    // needs a running event loop, so it ends a stuck modal loop but not a blocked thread.
    explicit Watchdog(QDialog* dialog)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, dialog] {
            m_fired = true;
            // No test expects -99, so a run ended here also fails its check on the result of
            // exec().
            dialog->done(-99);
        });
        m_timer.start(10000);
    }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

// Takes the URLs that would go to the desktop, so no program starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, "open", so the class needs Q_OBJECT, and the
    // .moc include at the end of the file supplies the generated code.
    void open(const QUrl& url) { urls << url; }
};

// The hook is static, shared by all hints, and the tests' lambdas capture locals by reference.
// Declare the guard after those locals, so that the hook is cleared before they are destroyed.
struct HintHookGuard {
    explicit HintHookGuard(CHintToast::TestHook hook) { CHintToast::setTestHook(std::move(hook)); }
    ~HintHookGuard() { CHintToast::setTestHook({}); }
};

struct NoticeHookGuard {
    explicit NoticeHookGuard(CNoticePopup::TestHook hook) { CNoticePopup::setTestHook(std::move(hook)); }
    ~NoticeHookGuard() { CNoticePopup::setTestHook({}); }
};

struct SkinHookGuard {
    explicit SkinHookGuard(CSkinnedWindow::TestHook hook) { CSkinnedWindow::setTestHook(std::move(hook)); }
    ~SkinHookGuard() { CSkinnedWindow::setTestHook({}); }
};

} // namespace

// ---- CHintToast ---------------------------------------------------------

TEST(CHintToast, CloseTipBeforeWaitMakesItReturnAtOnce)
{
    QWidget parent;
    CHintToast hint(&parent);
    hint.setRotatePixEnable(true);
    hint.setText(QStringLiteral("Connecting Camera..."));
    // Joining before exec() fixes the order: the close request is complete, from another thread,
    // before the wait begins.
    std::thread worker([&hint] { hint.closeTip(); });
    worker.join();
    Watchdog dog(&hint);
    EXPECT_EQ(hint.exec(), int(QDialog::Accepted));
    EXPECT_FALSE(dog.fired());
    EXPECT_FALSE(hint.isVisible());
    // The early close served that one wait; the stale queued close does not
    // end a later one.
    QApplication::processEvents();
    // Stays false if the second exec() returns before the 30 ms timer runs, which is how a
    // leftover close from the first round would show up.
    std::atomic<bool> stillWaiting{false};
    HintHookGuard guard([&](CHintToast& h) {
        // With the hint as context object, the timer's lambda runs in the hint's thread, inside
        // the modal loop that exec() starts.
        QTimer::singleShot(30, &h, [&] {
            stillWaiting = h.isVisible();
            h.closeTip();
        });
    });
    EXPECT_EQ(hint.exec(), int(QDialog::Accepted));
    EXPECT_TRUE(stillWaiting);
    EXPECT_FALSE(dog.fired());
}

TEST(CHintToast, CloseTipFromWorkerEndsRunningWait)
{
    CHintToast hint;
    hint.setRotatePixEnable(true);
    std::thread worker;
    std::atomic<bool> sawVisible{false};
    HintHookGuard guard([&](CHintToast& h) {
        sawVisible = h.isVisible() && h.isModal();
        // The thread starts from within the hook, so its closeTip() arrives when the hint is
        // already up. The 30 ms pause gives exec() time to settle into its loop.
        worker = std::thread([&h] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            h.closeTip();
        });
    });
    Watchdog dog(&hint);
    EXPECT_EQ(hint.exec(), int(QDialog::Accepted));
    // Join before the locals go out of scope: the worker uses the hint by reference, and
    // destroying a joinable std::thread terminates the program.
    worker.join();
    EXPECT_TRUE(sawVisible);
    EXPECT_FALSE(dog.fired());
}

TEST(CHintToast, CloseTipRacingTheStartOfTheWaitNeverHangs)
{
    // Nothing orders closeTip() against exec() here, so over the 40 rounds the close may land
    // before, during or after the start of the wait. Each round takes a new hint, so no state
    // carries over.
    for (int i = 0; i < 40; ++i) {
        auto hint = std::make_unique<CHintToast>();
        std::thread worker([h = hint.get()] { h->closeTip(); });
        Watchdog dog(hint.get());
        EXPECT_EQ(hint->exec(), int(QDialog::Accepted)) << "round " << i;
        worker.join();
        // ASSERT stops at the first hang; with EXPECT, 40 hanging rounds would take 400 seconds.
        // It comes after the join because it returns from the test, and the thread must not be
        // joinable by then.
        ASSERT_FALSE(dog.fired()) << "round " << i;
    }
}

TEST(CHintToast, OnlyCloseTipEndsAModalWait)
{
    CHintToast hint;
    bool visibleAfterAttempts = false;
    HintHookGuard guard([&](CHintToast& h) {
        h.reject();
        h.close();
        QTest::keyClick(&h, Qt::Key_Escape);
        // The zero timer fires once control is back in the event loop, so visibility is read after
        // the three attempts had their chance to end the wait. The closeTip() that follows gives
        // the Accepted result.
        QTimer::singleShot(0, &h, [&] {
            visibleAfterAttempts = h.isVisible();
            h.closeTip();
        });
    });
    Watchdog dog(&hint);
    EXPECT_EQ(hint.exec(), int(QDialog::Accepted));
    EXPECT_TRUE(visibleAfterAttempts);
    EXPECT_FALSE(dog.fired());
}

TEST(CHintToast, NonModalHintClosesOnCloseTipFromAnyThread)
{
    QWidget parent;
    auto* hint = new CHintToast(&parent);
    hint->setPixmap(QStringLiteral(":/no/such/picture.png"));
    hint->setText(QStringLiteral("Save XML successfully!"));
    hint->show();
    ASSERT_TRUE(hint->isVisible());
    // The worker has finished by the end of this line, but the hint may still be visible: a close
    // asked for from another thread takes effect in the GUI thread, hence the wait below.
    std::thread([hint] { hint->closeTip(); }).join();
    ASSERT_TRUE(waitFor([&] { return !hint->isVisible(); }, 5000));
}

TEST(CHintToast, PictureRotatesOnlyWhenAsked)
{
    CHintToast hint;
    hint.show();
    QTest::qWait(200);
    EXPECT_EQ(hint.rotationAngle(), 0);
    hint.setRotatePixEnable(true);
    // The angle is read after enabling rather than taken as 0, so the wait looks for a real change
    // from whatever value rotation starts with.
    const int start = hint.rotationAngle();
    ASSERT_TRUE(waitFor([&] { return hint.rotationAngle() != start; }, 5000));
    hint.setRotatePixEnable(false);
    EXPECT_EQ(hint.rotationAngle(), 0);
}

TEST(CHintToast, TextsArePlainAndTheLinkOpensItsFile)
{
    CHintToast hint;
    hint.setText(QStringLiteral("<b>cam</b>"));
    auto* text = hint.findChild<QLabel*>(QStringLiteral("lbHintText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(hint.text(), QStringLiteral("<b>cam</b>"));

    auto* link = hint.findChild<QLabel*>(QStringLiteral("lbHintLink"));
    ASSERT_NE(link, nullptr);
    // The hint is never shown in this test, so isVisible() would be false either way; isHidden()
    // tells whether the label itself was hidden explicitly.
    EXPECT_TRUE(link->isHidden());
    hint.setLinkInfo(QStringLiteral("<View>"), QStringLiteral("/tmp/a b/cam.xml"));
    EXPECT_FALSE(link->isHidden());
    // The caption goes into link markup, so its angle brackets must be escaped, or "<View>" would
    // be taken for a tag.
    EXPECT_TRUE(link->text().contains(QStringLiteral("&lt;View&gt;")));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QSignalSpy clicked(&hint, &CHintToast::linkClicked);
    // Emits the label's signal as a click on the link would. The argument is just "#", so the path
    // checked below has to come from setLinkInfo(), not from the link's href.
    QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, QStringLiteral("#")));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("/tmp/a b/cam.xml"));
    // The handler is registered for the whole process, so it is removed before the catcher leaves
    // scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.at(0), QUrl::fromLocalFile(QStringLiteral("/tmp/a b/cam.xml")));
}

// A hint shows its whole text, with or without its link, whichever of the
// two is set first.
TEST(CHintToast, ShowsItsWholeText)
{
    const QString texts[] = {
        QStringLiteral("Save XML successfully!"),
        QStringLiteral("Attribute exported successfully!"),
        QStringLiteral("Config file exported successfully!"),
        QString::fromUtf8("\xe5\xb1\x9e\xe6\x80\xa7\xe5\xaf\xbc\xe5\x87\xba\xe6\x88\x90\xe5\x8a\x9f\xef\xbc\x81"),
        QStringLiteral("Config file imported, but these settings were refused: StatFramesReceived, NoSuchNode, "
                       "ClPixelClock, Width, Height, OffsetX, PixelFormat"),
        QStringLiteral("Two\nlines"),
    };
    for (const QString& text : texts) {
        // Order 0 sets the link before the text, order 1 after it, and order 2 sets no link.
        // Layout must not depend on which setter ran last.
        for (int order = 0; order < 3; ++order) {
            SCOPED_TRACE(text.toStdString() + " order " + std::to_string(order));
            CHintToast hint;
            hint.setPixmap(QStringLiteral(":/Resources/icons/status/right.png"));
            if (order == 0)
                hint.setLinkInfo(QStringLiteral("View"), QStringLiteral("/tmp/x.camcfg"));
            hint.setText(text);
            if (order == 1)
                hint.setLinkInfo(QStringLiteral("View"), QStringLiteral("/tmp/x.camcfg"));
            hint.show();
            QApplication::processEvents();

            auto* label = hint.findChild<QLabel*>(QStringLiteral("lbHintText"));
            ASSERT_NE(label, nullptr);
            const QRect shown = label->contentsRect();
            // Measures the text independently of the label's own layout: wrapped at the width the
            // label really got, with a height of 100000 so that nothing limits it. If the result
            // is taller than the label's contents, lines are cut off.
            const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(QRect(0, 0, shown.width(), 100000), Qt::TextWordWrap, text);
            EXPECT_LE(needed.height(), shown.height());
            EXPECT_LE(needed.width(), shown.width());
            // Label positions are relative to their parent, so mapTo() converts to the hint's
            // coordinates before checking that nothing sticks out of the window.
            EXPECT_TRUE(hint.rect().contains(QRect(label->mapTo(&hint, QPoint(0, 0)), label->size())));
            auto* link = hint.findChild<QLabel*>(QStringLiteral("lbHintLink"));
            ASSERT_NE(link, nullptr);
            if (order != 2) {
                EXPECT_TRUE(link->isVisible());
                EXPECT_GE(link->height(), link->sizeHint().height());
                EXPECT_TRUE(hint.rect().contains(QRect(link->mapTo(&hint, QPoint(0, 0)), link->size())));
                // The link sits under the text, not over it.
                EXPECT_GE(link->y(), label->y() + label->height());
            }
            // Short texts keep to one line.
            if (text.size() < 40 && !text.contains(QLatin1Char('\n')))
                EXPECT_LT(label->heightForWidth(label->width()), 2 * QFontMetrics(label->font()).lineSpacing());
        }
    }
}

// ---- CNoticePopup --------------------------------------------------------

TEST(CNoticePopup, HoldsWhatItWasGivenAsPlainText)
{
    QWidget parent;
    CNoticePopup box(QStringLiteral("Error"), QStringLiteral("<i>Operator failed!</i>"), 3, &parent);
    EXPECT_EQ(box.title(), QStringLiteral("Error"));
    EXPECT_EQ(box.text(), QStringLiteral("<i>Operator failed!</i>"));
    EXPECT_EQ(box.level(), 3);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("lbNoticeText"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("lbNoticeTitle"))->textFormat(), Qt::PlainText);
    // Buttons are addressed by index, 0 for the first and 1 for the second. Hiding one must leave
    // the other as it was.
    box.setButtonHidden(1, true);
    box.setButtonText(0, QStringLiteral("Confirm"));
    EXPECT_TRUE(box.isButtonHidden(1));
    EXPECT_FALSE(box.isButtonHidden(0));
    EXPECT_EQ(box.buttonText(0), QStringLiteral("Confirm"));
    // Out-of-range buttons are ignored.
    box.setButtonText(2, QStringLiteral("x"));
    box.setButtonHidden(-1, false);
    EXPECT_EQ(box.buttonText(2), QString());
}

TEST(CNoticePopup, HookAnswersTheModalRun)
{
    struct Case {
        int answer;
        bool hideSecond;
        int expectedResult;
        int expectedPresses;
    };
    // Columns are hook answer, second button hidden, expected result and expected presses. Answer
    // 1 gives result 1 and one press while the second button is shown, but -1 and no press once it
    // is hidden. Answers -1 and 5 name no button and also end as -1 without a signal.
    const Case cases[] = {{0, true, 0, 1}, {1, false, 1, 1}, {1, true, -1, 0}, {-1, false, -1, 0}, {5, false, -1, 0}};
    for (const Case& c : cases) {
        CNoticePopup box(QStringLiteral("Info"), QStringLiteral("Would you like to end this upgrade session?"), 0);
        box.setButtonHidden(1, c.hideSecond);
        QSignalSpy presses(&box, &CNoticePopup::buttonPress);
        QString seenTitle;
        // Unlike the hint's hook, this one returns the answer itself, so no timer or click is
        // needed to end exec().
        NoticeHookGuard guard([&](CNoticePopup& b) {
            seenTitle = b.title();
            return c.answer;
        });
        EXPECT_EQ(box.exec(), c.expectedResult) << "answer " << c.answer;
        ASSERT_EQ(presses.count(), c.expectedPresses) << "answer " << c.answer;
        // The signal's argument can be read only if a press was recorded; at(0) on an empty spy is
        // out of range.
        if (c.expectedPresses) {
            EXPECT_EQ(presses.at(0).at(0).value<CNoticePopup::ButtonType>(), CNoticePopup::ButtonType(c.answer));
        }
        EXPECT_EQ(seenTitle, QStringLiteral("Info"));
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(CNoticePopup, ClickAndEscapeInARealModalLoop)
{
    {
        CNoticePopup box(QStringLiteral("Info"), QStringLiteral("text"), 0);
        QSignalSpy presses(&box, &CNoticePopup::buttonPress);
        // No hook is set, so exec() runs its real loop. The zero timer is queued first and fires
        // inside that loop, where clicking the second button must give its index, 1, as the
        // result.
        QTimer::singleShot(0, &box, [&] { box.findChild<QPushButton*>(QStringLiteral("btnNotice1"))->click(); });
        Watchdog dog(&box);
        EXPECT_EQ(box.exec(), 1);
        EXPECT_EQ(presses.count(), 1);
    }
    {
        CNoticePopup box(QStringLiteral("Info"), QStringLiteral("text"), 0);
        QSignalSpy presses(&box, &CNoticePopup::buttonPress);
        // Escape counts as dismissal: the result is -1, and no button press is reported.
        QTimer::singleShot(0, &box, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
        Watchdog dog(&box);
        EXPECT_EQ(box.exec(), -1);
        EXPECT_EQ(presses.count(), 0);
    }
}

TEST(CNoticePopup, ErrorLevelIsShownInRed)
{
    CNoticePopup error(QStringLiteral("Error"), QStringLiteral("x"), 3);
    CNoticePopup info(QStringLiteral("Info"), QStringLiteral("x"), 0);
    error.show();
    info.show();
    const QImage e = error.grab().toImage();
    const QImage i = info.grab().toImage();
    // Samples the middle of the third pixel row, close to the top edge, where the level's colour
    // shows. Width comes from the image rather than the widget, so the position also holds on
    // scaled displays.
    const QColor ec = e.pixelColor(e.width() / 2, 2);
    const QColor ic = i.pixelColor(i.width() / 2, 2);
    EXPECT_GT(ec.red(), 180);
    EXPECT_LT(ec.green(), 100);
    EXPECT_GT(ic.green(), ic.red());
}

// However long the list below it, the text is seen whole and the box keeps
// a height that fits a small screen: the list scrolls.
TEST(CNoticePopup, ALongListScrollsBelowTheWholeText)
{
    const QString text = QStringLiteral("Attribute import incomplete!\n3 of 240 settings applied\n237 refused:");
    CNoticePopup box(QStringLiteral("Error"), text, 3);
    auto* list = box.findChild<QPlainTextEdit*>(QStringLiteral("txtNoticeDetail"));
    ASSERT_NE(list, nullptr);
    box.show();
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    // Taken while the list is still hidden, as the base for the limit of 300 extra pixels below.
    const int plainHeight = box.sizeHint().height();

    QStringList lines;
    // A single arg() call replaces every %1, so for i = 7 the line begins "Feature7: [Feature7]
    // [Feature7Reg]". At 237 long lines, the list far exceeds the height the box may take.
    for (int i = 0; i < 237; ++i)
        lines << QStringLiteral("Feature%1: [Feature%1] [Feature%1Reg] a reason long enough to wrap once or twice in "
                                "a box of this width")
                     .arg(i);
    box.setDetailText(lines.join('\n'));
    // Resizes the box to its new size hint; events are then processed so that the geometry read
    // below is the final layout.
    box.adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(box.text(), text);
    EXPECT_EQ(box.detailText(), lines.join('\n'));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->isReadOnly());
    EXPECT_LE(box.sizeHint().height(), plainHeight + 300);
    EXPECT_LE(box.height(), 480);
    // A maximum above 0 means that some lines lie outside the viewport, so the height was kept
    // down by scrolling.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The text's label has the room its wrapped lines need.
    auto* label = box.findChild<QLabel*>(QStringLiteral("lbNoticeText"));
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));

    // An empty detail text must take the list away again, so that a reused box does not show old
    // entries.
    box.setDetailText(QString());
    EXPECT_FALSE(list->isVisible());
}

// ---- CSkinnedWindow ------------------------------------------------------

namespace {

// Probe subclass that counts the centerWidget() calls and keeps the area it was handed. The label
// starts as a child of the dialog itself, so a later change of parent proves that it was placed.
class ContentDialog : public CSkinnedWindow {
public:
    explicit ContentDialog(QWidget* parent = nullptr)
        : CSkinnedWindow(parent)
        , m_content(new QLabel(QStringLiteral("content"), this))
    {
    }
    int centerCalls = 0;
    QWidget* areaSeen = nullptr;
    QLabel* m_content;

protected:
    void centerWidget(QWidget* area) override
    {
        ++centerCalls;
        areaSeen = area;
        // addWidget() also reparents the label to the area, which must already have a layout at
        // this point.
        area->layout()->addWidget(m_content);
        area->layout()->setContentsMargins(0, 0, 0, 0);
    }
};

} // namespace

TEST(CSkinnedWindow, SubclassPlacesItsContentOnceWhenFirstShown)
{
    ContentDialog dialog;
    EXPECT_EQ(dialog.centerCalls, 0);
    dialog.show();
    EXPECT_EQ(dialog.centerCalls, 1);
    EXPECT_EQ(dialog.areaSeen, dialog.contentArea());
    EXPECT_EQ(dialog.m_content->parentWidget(), dialog.contentArea());
    // Hiding and showing again must not call centerWidget() a second time, or content would be
    // placed twice.
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.centerCalls, 1);
    // Automatic size: the dialog is at least as large as its content asks.
    EXPECT_GE(dialog.width(), dialog.m_content->sizeHint().width());
}

TEST(CSkinnedWindow, TitleButtonsIconAndText)
{
    CSkinnedWindow frame;
    auto* close = frame.findChild<QToolButton*>(QStringLiteral("btnSkinClose"));
    auto* min = frame.findChild<QToolButton*>(QStringLiteral("btnSkinMin"));
    auto* max = frame.findChild<QToolButton*>(QStringLiteral("btnSkinMax"));
    ASSERT_TRUE(close && min && max);
    frame.setButtonTypes(CSkinnedWindow::CloseButton);
    EXPECT_FALSE(close->isHidden());
    EXPECT_TRUE(min->isHidden());
    EXPECT_TRUE(max->isHidden());
    // Each call replaces the whole set of buttons: the first left just the close button, and this
    // one brings the other two back.
    frame.setButtonTypes(CSkinnedWindow::CloseButton | CSkinnedWindow::MinimizeButton | CSkinnedWindow::MaximizeButton);
    EXPECT_FALSE(min->isHidden());
    EXPECT_FALSE(max->isHidden());

    frame.setText(QStringLiteral("<b>Firmware Upgrade</b>"));
    EXPECT_EQ(frame.text(), QStringLiteral("<b>Firmware Upgrade</b>"));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("<b>Firmware Upgrade</b>"));
    EXPECT_EQ(frame.findChild<QLabel*>(QStringLiteral("lbSkinTitle"))->textFormat(), Qt::PlainText);
    frame.setIconHidden(true);
    EXPECT_TRUE(frame.isIconHidden());
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
}

TEST(CSkinnedWindow, CloseButtonOnlySignals)
{
    CSkinnedWindow frame;
    frame.show();
    QSignalSpy spy(&frame, &CSkinnedWindow::onCloseButtonClicked);
    // The click emits the signal and leaves the window open; closing it is up to whoever is
    // connected.
    frame.findChild<QToolButton*>(QStringLiteral("btnSkinClose"))->click();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(frame.isVisible());
}

TEST(CSkinnedWindow, FixedSizeStaysWhenAdjustmentIsOff)
{
    ContentDialog dialog;
    dialog.resize(500, 250);
    // Turned off before show(), since the first show is when the automatic size would replace 500
    // by 250.
    dialog.setAdjustDialogSizeEnable(false);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(500, 250));
}

TEST(CSkinnedWindow, HookAnswersModalRunAfterContentIsPlaced)
{
    ContentDialog dialog;
    // Starts at -1 so that a hook that never ran differs from one that ran before the content was
    // placed, which would record 0.
    int callsSeen = -1;
    bool visible = false;
    SkinHookGuard guard([&](CSkinnedWindow&) {
        callsSeen = dialog.centerCalls;
        visible = dialog.isVisible();
        return 42;
    });
    // The hook's return value becomes the result of exec(), which must hide the dialog again
    // although no loop was ended by a user.
    EXPECT_EQ(dialog.exec(), 42);
    EXPECT_EQ(callsSeen, 1);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(dialog.isVisible());
}

#include "DialogTest.moc"
