#include "CellTitleCheck.h"
#include "DeviceLists.h"
#include "ImageWndFixture.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using KIVNS::KivViewerImageWnd;
using namespace imagewnd;

namespace {

// A camera of a layout's cells, as its title reads: its name and frame
// size, with its rate while it grabs, or its state. One DeviceLogic does not
// know counts as open.
enum class Seen { Framed, Stopped, Grabbing, Closed, Offline };

struct Placed {
    const char* name;
    Seen seen;
};

struct TitleMix {
    const char* what;
    int cells;
    // In the first cells, in this order.
    std::vector<Placed> cameras;
    bool chinese;
};

std::ostream& operator<<(std::ostream& out, const TitleMix& mix)
{
    return out << mix.what;
}

class EveryTitleTest : public ImageWndTest, public ::testing::WithParamInterface<TitleMix> {};

// Takes the catalogue of the widgets' Chinese texts for as long as it lives.
class ChineseTexts {
public:
    ChineseTexts() : m_loaded(m_zh.load(QCoreApplication::applicationDirPath() + "/KivViewerWidgets_zh.qm"))
    {
        if (m_loaded)
            QCoreApplication::installTranslator(&m_zh);
    }
    ~ChineseTexts()
    {
        if (m_loaded)
            QCoreApplication::removeTranslator(&m_zh);
    }
    ChineseTexts(const ChineseTexts&) = delete;
    ChineseTexts& operator=(const ChineseTexts&) = delete;
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_zh;
    bool m_loaded;
};

} // namespace

// However narrow the window, down to the cells of the program's smallest
// window, every title a layout shows reads unlike every other, a cell's
// without a camera ("Cell 11", "画面 11") as much as a camera's, though
// their names share starts and ends; each is its name or a shortening of
// it and the state or rate stays whole.
TEST_P(EveryTitleTest, ReadsUnlikeEveryOther)
{
    const TitleMix& mix = GetParam();
    startDeviceLogic();
    DeviceLists lists;
    ASSERT_FALSE(lists.firstCamera().empty());
    std::unique_ptr<ChineseTexts> chinese;
    if (mix.chinese) {
        chinese = std::make_unique<ChineseTexts>();
        ASSERT_TRUE(chinese->loaded());
    }
    std::atomic<int64_t> now{kClockBase};
    KivViewerImageWnd wnd;
    wnd.setRateClock([&now] { return now.load(); });
    prepare(wnd, {1200, 800}, mix.cells, {});
    ASSERT_EQ(wnd.cellTitle(0), mix.chinese ? QString::fromUtf8("画面 1") : QStringLiteral("Cell 1"));
    std::vector<std::string> opened;
    for (const Placed& camera : mix.cameras) {
        const std::string id = camera.name;
        if (camera.seen != Seen::Framed) {
            ASSERT_NO_FATAL_FAILURE(openQuiet(id));
            opened.push_back(id);
        }
        ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(id)), 0);
        if (camera.seen == Seen::Grabbing || camera.seen == Seen::Offline) {
            ASSERT_NO_FATAL_FAILURE(startQuiet(wnd, id));
        }
        for (int i = 0; i <= 30; ++i)
            arrive(wnd, rangeFrame(id), frameTime(kClockBase, i, 30));
        if (camera.seen == Seen::Closed)
            DeviceLogic::CloseCamera(id);
        if (camera.seen == Seen::Offline) {
            ASSERT_EQ(DeviceLogic::SetCameraNodeValue(id, "SimConnected", "0"), 0);
        }
    }
    const QString closed = KivViewerImageWnd::tr("Closed");
    const QString offline = KivViewerImageWnd::tr("Offline");
    ASSERT_TRUE(waitFor(
        [&] {
            for (size_t i = 0; i < mix.cameras.size(); ++i) {
                const QString title = wnd.cellTitle(int(i));
                const Seen seen = mix.cameras[i].seen;
                if ((seen == Seen::Grabbing && !title.endsWith(QStringLiteral(" fps")))
                    || (seen == Seen::Closed && !title.endsWith(closed))
                    || (seen == Seen::Offline && !title.endsWith(offline))
                    || ((seen == Seen::Framed || seen == Seen::Stopped) && !title.endsWith(QStringLiteral("200x100"))))
                    return false;
            }
            return true;
        },
        5000));

    int checked = 0;
    // The window's image area, from a wide one down to its size in the
    // program's smallest window (1010 x 750).
    for (const QSize size : {QSize(1600, 900), QSize(1100, 700), QSize(800, 640), QSize(640, 620), QSize(520, 613),
                             QSize(420, 613), QSize(380, 613), QSize(342, 613)}) {
        wnd.resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("%1x%2, %3 lines").arg(size.width()).arg(size.height()).arg(wnd.titleLines()).toStdString());
        if (kivtest::expectEveryTitleReadsApart(wnd))
            ++checked;
        for (size_t i = 0; i < mix.cameras.size(); ++i) {
            const int cell = int(i);
            if (mix.cameras[i].seen == Seen::Framed || mix.cameras[i].seen == Seen::Stopped)
                continue;
            const QString title = wnd.cellTitle(cell);
            const QString status = title.mid(title.lastIndexOf(QStringLiteral("  ")) + 2);
            const QStringList lines = wnd.shownTitleLines(cell);
            if (QFontMetrics(wnd.font()).horizontalAdvance(status) <= wnd.titleRect(cell, wnd.titleLines() - 1).width()) {
                EXPECT_TRUE(lines.back().endsWith(status)) << lines.join(" | ").toStdString();
            }
        }
    }
    // Any font leaves the widest window room to check.
    EXPECT_GT(checked, 0);
    for (const std::string& id : opened) {
        DeviceLogic::StopGrab(id);
        DeviceLogic::CloseCamera(id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, EveryTitleTest,
    ::testing::Values(
        TitleMix{"one_grabbing", 1, {{"Sim3D-0001", Seen::Grabbing}}, false},
        TitleMix{"one_empty_zh", 1, {}, true},
        TitleMix{"two_beside_an_empty_one", 2, {{"Sim3D-0001", Seen::Grabbing}}, false},
        // "Cel…2" would be a form of both.
        TitleMix{"two_named_like_the_empty_one", 2, {{"Cel 2", Seen::Framed}}, false},
        TitleMix{"four_ending_like_empty_ones", 4, {{"Sim3D-0001", Seen::Grabbing}, {"Line 3", Seen::Framed}}, false},
        TitleMix{"four_ending_like_empty_ones_zh", 4,
                 {{"Sim3D-0001", Seen::Grabbing}, {"Line 3", Seen::Framed}}, true},
        TitleMix{"nine_in_every_state", 9,
                 {{"Sim3D-0001", Seen::Grabbing}, {"Sim3D-0002", Seen::Closed}, {"Sim3D-0003", Seen::Offline},
                  {"Cam 9", Seen::Framed}},
                 false},
        TitleMix{"nine_in_every_state_zh", 9,
                 {{"Sim3D-0001", Seen::Grabbing}, {"Sim3D-0002", Seen::Closed}, {"Sim3D-0003", Seen::Offline},
                  {"\xE7\x94\xBB\xE9\x9D\xA2 9X", Seen::Framed}},
                 true},
        // One grabs, two have stopped; empty cells 11, 13 and 15 end as two
        // of the cameras do.
        TitleMix{"sixteen_one_grabbing_two_stopped", 16,
                 {{"Sim3D-0001", Seen::Grabbing}, {"SimGigE3D-0004", Seen::Stopped}, {"Sim3D-0003", Seen::Stopped}},
                 false},
        TitleMix{"sixteen_one_grabbing_two_stopped_zh", 16,
                 {{"Sim3D-0001", Seen::Grabbing}, {"SimGigE3D-0004", Seen::Stopped}, {"Sim3D-0003", Seen::Stopped}},
                 true},
        TitleMix{"sixteen_sharing_starts_and_ends_with_empty_ones", 16,
                 {{"Line 11", Seen::Framed}, {"Line 13", Seen::Framed}, {"Cell 1A", Seen::Framed},
                  {"Cell-15", Seen::Framed}},
                 false},
        TitleMix{"sixteen_sharing_starts_and_ends_with_empty_ones_zh", 16,
                 {{"\xE7\x9B\xB8\xE6\x9C\xBA 11", Seen::Framed}, {"\xE7\x94\xBB\xE9\x9D\xA2 1A", Seen::Framed},
                  {"Sim3D-0013", Seen::Framed}},
                 true},
        TitleMix{"sixteen_empty", 16, {}, false}, TitleMix{"sixteen_empty_zh", 16, {}, true}),
    [](const ::testing::TestParamInfo<TitleMix>& info) { return std::string(info.param.what); });
