/*
 * Drives the image window through its C functions, which name a window by a number, and checks the
 * widget behind that number. The fixture creates a window inside a host widget from the host's
 * native id, then looks the widget up by its handle, so a test can command it through the handle
 * and read the result from the widget or from a grab of its pixels. The handle goes dead when the
 * window is destroyed or its parent is deleted, and later calls with it must then return an error
 * code.
 */
#include "KivImage.h"
#include "KivImageWnd.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QToolBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>
#include <type_traits>

using namespace KIVNS;

namespace {

// The parent's native window id travels whole.
static_assert(std::is_same_v<decltype(&KivCreateImageWnd), long (*)(WId, int, int, int, int, long long*)>);

KivImage imageOf(const cv::Mat& mat)
{
    KivImage image;
    image.SetMat(mat);
    return image;
}

class KivImageWndTest : public testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(200, 100);
        ASSERT_EQ(KivCreateImageWnd(host->winId(), 0, 0, 200, 100, &handle), KIV_WND_OK);
        window = KivFindImageWnd(handle);
        ASSERT_NE(window, nullptr);
        // Tests start with visibleButtons() at 0 and the toolbar hidden, so the pixel checks see
        // the image area alone.
        KivSetToolbarVisible(handle, 0x87ffffff, false);
    }
    // Runs while the host still exists, because fixture members are destroyed after TearDown. A
    // test that has already deleted the host gets KIV_WND_BAD_HANDLE here, which is ignored.
    void TearDown() override { KivDestoryImageWnd(handle); }

    // One fixed format keeps the colour comparisons independent of the screen's pixmap format. The
    // positions used in the tests count one image pixel per widget unit.
    QImage shown() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<QWidget> host;
    // Starts at a value the functions refuse as a handle, so TearDown can run even when creation
    // failed.
    long long handle = -1;
    KivImageWnd* window = nullptr;
};

TEST_F(KivImageWndTest, CreatesAChildOfTheNativeParent)
{
    EXPECT_GT(handle, 0);
    EXPECT_EQ(window->parentWidget(), host.get());
    EXPECT_EQ(KivMoveWindow(handle, 10, 20, 30, 40), KIV_WND_OK);
    EXPECT_EQ(window->geometry(), QRect(10, 20, 30, 40));
    long long second = -1;
    ASSERT_EQ(KivCreateImageWnd(host->winId(), 0, 0, 5, 5, &second), KIV_WND_OK);
    EXPECT_NE(second, handle);
    EXPECT_EQ(KivDestoryImageWnd(second), KIV_WND_OK);
}

TEST_F(KivImageWndTest, BadArgumentsAndUnknownHandlesAreHarmless)
{
    // A start value no successful creation would give, so the check below shows that a refused
    // call leaves the output alone.
    long long untouched = -1;
    EXPECT_EQ(KivCreateImageWnd(0, 0, 0, 10, 10, &untouched), KIV_WND_BAD_ARGUMENT);
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(KivCreateImageWnd(host->winId(), 0, 0, 10, 10, nullptr), KIV_WND_BAD_ARGUMENT);
    EXPECT_EQ(KivMoveWindow(handle, 0, 0, -1, 5), KIV_WND_BAD_ARGUMENT);

    KivImage image = imageOf(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)));
    for (const long long unknown : {0LL, -1LL, handle + 1000}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(KivSetToolbarVisible(unknown, 1, true), KIV_WND_BAD_HANDLE);
        EXPECT_EQ(KivEnableMoveROI(unknown, true), KIV_WND_BAD_HANDLE);
        EXPECT_EQ(KivMoveWindow(unknown, 0, 0, 1, 1), KIV_WND_BAD_HANDLE);
        EXPECT_EQ(KivDisplayImage(unknown, image), KIV_WND_BAD_HANDLE);
        EXPECT_EQ(KivRefresh(unknown), KIV_WND_BAD_HANDLE);
        EXPECT_EQ(KivDestoryImageWnd(unknown), KIV_WND_BAD_HANDLE);
    }
}

TEST_F(KivImageWndTest, SecondDestroyAndDeletedParentAreHarmless)
{
    long long other = -1;
    ASSERT_EQ(KivCreateImageWnd(host->winId(), 0, 0, 10, 10, &other), KIV_WND_OK);
    EXPECT_EQ(KivDestoryImageWnd(other), KIV_WND_OK);
    EXPECT_EQ(KivDestoryImageWnd(other), KIV_WND_BAD_HANDLE);
    EXPECT_EQ(KivFindImageWnd(other), nullptr);

    // Deleting the host deletes its child windows through Qt ownership, without a call to
    // KivDestoryImageWnd; the lookup has to notice that.
    host.reset();
    EXPECT_EQ(KivFindImageWnd(handle), nullptr);
    EXPECT_EQ(KivRefresh(handle), KIV_WND_BAD_HANDLE);
    EXPECT_EQ(KivDestoryImageWnd(handle), KIV_WND_BAD_HANDLE);
}

TEST_F(KivImageWndTest, ToolbarShowsWhileAnyButtonIsVisible)
{
    auto* toolBar = window->findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(window->visibleButtons(), 0);
    EXPECT_TRUE(toolBar->isHidden());
    EXPECT_EQ(KivSetToolbarVisible(handle, KIV_WND_BUTTON_ACTUAL_SIZE, true), KIV_WND_OK);
    EXPECT_EQ(window->visibleButtons(), KIV_WND_BUTTON_ACTUAL_SIZE);
    EXPECT_FALSE(toolBar->isHidden());
    // Action 1 is the actual-size button and action 0 the fit button, so the order of the actions
    // is part of what is tested.
    toolBar->actions().at(1)->trigger();
    EXPECT_FALSE(window->fitToWindow());
    KivSetToolbarVisible(handle, KIV_WND_BUTTON_FIT, true);
    toolBar->actions().at(0)->trigger();
    EXPECT_TRUE(window->fitToWindow());
}

// The last image given is shown fitted and centred, colours in blue, green,
// red order, 16-bit samples scaled to 8 bits.
TEST_F(KivImageWndTest, ShowsTheLastImageGiven)
{
    // Two pixels in a 200 by 100 window scale by 100: the first covers x 0 to 99 and the second
    // 100 to 199. In blue, green, red order (0, 0, 255) is red.
    cv::Mat halves(1, 2, CV_8UC3);
    halves.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);
    halves.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 0, 0);
    KivImage colour = imageOf(halves);
    ASSERT_EQ(KivDisplayImage(handle, colour), KIV_WND_OK);
    ASSERT_EQ(KivRefresh(handle), KIV_WND_OK);
    QImage grab = shown();
    EXPECT_EQ(grab.pixelColor(60, 50), QColor(255, 0, 0));
    EXPECT_EQ(grab.pixelColor(140, 50), QColor(0, 0, 255));

    // A square image fits as 100 by 100 and is centred at x 50 to 149, so x 100 lies inside it and
    // x 10 in the black margin.
    KivImage deep = imageOf(cv::Mat(2, 2, CV_16UC1, cv::Scalar(65535)));
    ASSERT_EQ(KivDisplayImage(handle, deep), KIV_WND_OK);
    grab = shown();
    EXPECT_EQ(grab.pixelColor(100, 50), QColor(255, 255, 255));
    EXPECT_EQ(grab.pixelColor(10, 50), QColor(0, 0, 0));

    // A refused image also removes the one before it: the centre was white and is now black.
    KivImage unsupported = imageOf(cv::Mat(2, 2, CV_32FC1, cv::Scalar(1)));
    EXPECT_EQ(KivDisplayImage(handle, unsupported), KIV_WND_BAD_ARGUMENT);
    EXPECT_EQ(shown().pixelColor(100, 50), QColor(0, 0, 0));
}

// With moving on, the actual-size image follows a left-button drag.
TEST_F(KivImageWndTest, MoveSwitchLetsTheImageBeDragged)
{
    KivImage white = imageOf(cv::Mat(20, 20, CV_8UC1, cv::Scalar(255)));
    KivDisplayImage(handle, white);
    window->setFitToWindow(false);
    auto drag = [this] {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(5, 5));
        // A move reports no changed button but does report the left one as held, which is what
        // marks it as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(55, 35), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(55, 35));
    };
    // With moving still off, the first drag must leave (60, 40) black.
    drag();
    EXPECT_EQ(shown().pixelColor(60, 40), QColor(0, 0, 0));
    ASSERT_EQ(KivEnableMoveROI(handle, true), KIV_WND_OK);
    EXPECT_TRUE(window->moveEnabled());
    drag();
    // The drag moves by (50, 30). An image of 20 by 20 that started in the top left corner then
    // covers x 50 to 69 and y 30 to 49, so (60, 40) is inside and (5, 5) is uncovered.
    const QImage grab = shown();
    EXPECT_EQ(grab.pixelColor(60, 40), QColor(255, 255, 255));
    EXPECT_EQ(grab.pixelColor(5, 5), QColor(0, 0, 0));
}

} // namespace
