/*
 * Checks the network card tool from its command line to its table: how arguments become options,
 * how a list of interfaces becomes rows, and which row a card name or MAC address selects. Most
 * table checks use a fixed list of three interfaces, so the expected cells do not depend on the
 * machine. The last two tests look at the real surroundings instead, the host's loopback interface
 * and the program installed beside the tests.
 */
#include "NetworkCardTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

QList<NetworkCardTool::Interface> sample()
{
    NetworkCardTool::Interface lo;
    lo.name = "lo";
    lo.mac = "00:00:00:00:00:00";
    lo.ipv4 = QStringList{"127.0.0.1/255.0.0.0"};
    lo.mtu = 65536;
    lo.up = lo.running = true;
    NetworkCardTool::Interface eth;
    eth.name = "eth0";
    eth.mac = "02:42:AC:11:00:02";
    eth.ipv4 = QStringList{"172.17.0.2/255.255.0.0", "10.0.0.5/255.255.255.0"};
    eth.mtu = 1500;
    // Up is set but running is not, which the table shows as "Up, no link".
    eth.up = true;
    NetworkCardTool::Interface down;
    // Only the name is filled in, so this entry shows what unset fields look like: empty cells for
    // MAC, addresses and MTU, and "Down".
    down.name = "wlan0";
    return {lo, eth, down};
}

QStringList row(const QTableWidget& table, int r)
{
    // item() returns null for a cell that was never given an item, so each column of the row must
    // have one, even where its text is empty.
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c)
        texts << table.item(r, c)->text();
    return texts;
}

} // namespace

TEST(NetworkCardTool, ArgumentsAsTheMainWindowPassesThem)
{
    struct Case {
        QStringList arguments;
        int language;
        QString card;
        QString error;
    };
    // The options may come in either order. A language of 7 falls back to 0, an unknown "-x" is
    // reported while the "-l 1" after it still counts, and a "-n" with no value is itself the
    // error.
    const Case cases[] = {
        {{"tool", "-l", "0", "-n", "eth0"}, 0, "eth0", ""},
        {{"tool", "-l", "1", "-n", ""}, 1, "", ""},
        {{"tool", "-n", "SimNIC-0", "-l", "1"}, 1, "SimNIC-0", ""},
        {{"tool"}, 0, "", ""},
        {{"tool", "-l", "7"}, 0, "", ""},
        {{"tool", "-x", "-l", "1"}, 1, "", "-x"},
        {{"tool", "-n"}, 0, "", "-n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const NetworkCardTool::Options o = NetworkCardTool::parseArguments(c.arguments);
        EXPECT_EQ(o.language, c.language);
        EXPECT_EQ(o.cardId, c.card);
        EXPECT_EQ(o.error, c.error);
    }
}

TEST(NetworkCardTool, ListsEveryInterfaceAndSelectsTheCard)
{
    NetworkCardTool tool(sample(), "eth0");
    const QTableWidget& table = *tool.table();
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(row(table, 0), (QStringList{"lo", "00:00:00:00:00:00", "127.0.0.1/255.0.0.0", "65536", "Up"}));
    EXPECT_EQ(row(table, 1), (QStringList{"eth0", "02:42:AC:11:00:02", "172.17.0.2/255.255.0.0, 10.0.0.5/255.255.255.0",
                                          "1500", "Up, no link"}));
    EXPECT_EQ(row(table, 2), (QStringList{"wlan0", "", "", "", "Down"}));
    EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "IPv4 addresses / masks");
    EXPECT_EQ(tool.selectedRow(), 1);
    // Five selected items are one whole row, one for each column.
    ASSERT_EQ(table.selectedItems().size(), 5);
    EXPECT_EQ(table.selectedItems().front()->row(), 1);
    // Nothing here changes the host: every cell is read-only.
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);

    // A card of another kind (a simulated one) is named, nothing selected.
    NetworkCardTool other(sample(), "SimNIC-0");
    EXPECT_EQ(other.selectedRow(), -1);
    EXPECT_TRUE(other.table()->selectedItems().isEmpty());
    EXPECT_TRUE(other.noteText().startsWith("The card \"SimNIC-0\" is not a network interface of this computer."));
    // By MAC address too, in any case.
    EXPECT_EQ(NetworkCardTool(sample(), "02:42:ac:11:00:02").selectedRow(), 1);
}

TEST(NetworkCardTool, SpeaksChineseWithTheToolsCatalogue)
{
    NetworkCardTool tool(sample(), "");
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QCoreApplication::applicationDirPath() + "/MorvaneTools_zh.qm"));
    // The tool was built before the translator is installed, so it has to set its texts again on
    // the language change; processEvents() delivers the events posted for that.
    QCoreApplication::installTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(tool.table()->horizontalHeaderItem(0)->text(), QString::fromUtf8("名称"));
    // This is the state of wlan0, "Down" in English: the cells are translated again, not just the
    // headers.
    EXPECT_EQ(tool.table()->item(2, 4)->text(), QString::fromUtf8("已断开"));
    EXPECT_EQ(tool.windowTitle(), QString::fromUtf8("网卡属性设置"));
    // The translator is a local object and the other tests expect English texts, so it is taken
    // out here; the header must then return to "Name".
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(tool.table()->horizontalHeaderItem(0)->text(), "Name");
}

// The host's own list: the loopback interface carries its address and mask.
TEST(NetworkCardTool, ReadsTheHostsInterfaces)
{
    const QList<NetworkCardTool::Interface> host = NetworkCardTool::hostInterfaces();
    for (const NetworkCardTool::Interface& i : host) {
        if (i.name != "lo")
            continue;
        // A loopback interface that is down need not carry its address, so only one that is up is
        // checked.
        if (i.up)
            EXPECT_TRUE(i.ipv4.contains("127.0.0.1/255.0.0.0")) << i.ipv4.join(",").toStdString();
        return;
    }
    // Reached only when no interface is called "lo"; the test is then skipped, not failed.
    GTEST_SKIP() << "no loopback interface here";
}

// The tool is shipped beside the program under the name it is started by.
TEST(NetworkCardTool, ShippedBesideTheProgram)
{
    // isExecutable() is also false for a file that does not exist, so this covers both presence
    // and permission.
    EXPECT_TRUE(QFileInfo(QCoreApplication::applicationDirPath() + "/ZurSetNICCfg").isExecutable());
}
