#include "CellTitle.h"
#include "CellTitleCheck.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using KIVNS::CellTitle;
using KIVNS::NameForm;

namespace {

std::vector<NameForm> formsOf(const QString& name, const QStringList& shown)
{
    return CellTitle{name, QString(), QString(), shown, {}}.nameForms();
}

QString ellipsis()
{
    return kivtest::ellipsis();
}

} // namespace

TEST(CellTitle, TheSharedStartLeavesEveryNameACharacterOfItsOwn)
{
    EXPECT_EQ(CellTitle::sharedStart({"Sim3D-0001", "Sim3D-0002", "Sim3D-0003"}), 9);
    EXPECT_EQ(CellTitle::sharedStart({"Sim3D-0001", "SimCL3D-0001", "Sim3D-0002"}), 3);
    EXPECT_EQ(CellTitle::sharedStart({"aaa", "aaaa", "aaaaa"}), 2);
    EXPECT_EQ(CellTitle::sharedStart({"Cam", "Cam"}), 2);
    EXPECT_EQ(CellTitle::sharedStart({"Left", "Right"}), 0);
    // One name shares its start with none.
    EXPECT_EQ(CellTitle::sharedStart({"Sim3D-0001"}), 0);
    EXPECT_EQ(CellTitle::sharedStart({}), 0);
    // Never half a character: two emoji that share the first half of theirs.
    const QString smile = QString::fromUtf8("cam\xF0\x9F\x98\x80");
    EXPECT_EQ(CellTitle::sharedStart({smile + "1", smile + "2"}), 5);
    EXPECT_EQ(CellTitle::sharedStart({smile + "1", smile + "2", QString::fromUtf8("cam\xF0\x9F\x98\x81")}), 3);
}

// Every form of a name is the name or a shortening of it, the whole name
// first, then ever fewer characters; a form said to tell the camera apart
// is no form of any other name shown, whatever form that one's cell takes.
TEST(CellTitle, AFormThatTellsACameraApartIsNoOtherCamerasForm)
{
    const QStringList sets[] = {
        {"Sim3D-0001", "SimCL3D-0001", "Sim3D-0002", "Sim3D-0003", "SimGigE3D-0004"},
        {"Sim3D-0001", "Sim3D-0002", "Sim3D-0003", "Sim3D-0010"},
        {"aaa", "aaaa", "aaaaa"},
        {"Cam-1", "XCam-1", "YXCam-1"},
        {"LineA-Left-SN123456", "LineB-Left-SN123457", "LineA-Left-SN123457", "LineA-Right-SN123456"},
        {"ab", "ba", "aab", "abb"},
        {"a", "b"},
        {"Sim3D-0001"},
        {QString::fromUtf8("相机-01"), QString::fromUtf8("相机-02"), QString::fromUtf8("相机A-01")},
        {QString::fromUtf8("cam\xF0\x9F\x98\x80" "1"), QString::fromUtf8("cam\xF0\x9F\x98\x80" "2"),
         QString::fromUtf8("cam\xF0\x9F\x98\x81" "1")},
    };
    for (const QStringList& shown : sets) {
        SCOPED_TRACE(shown.join(", ").toStdString());
        std::vector<std::vector<NameForm>> all;
        for (const QString& name : shown)
            all.push_back(formsOf(name, shown));
        for (int i = 0; i < shown.size(); ++i) {
            const QString& name = shown[i];
            SCOPED_TRACE(name.toStdString());
            const std::vector<NameForm>& forms = all[size_t(i)];
            ASSERT_FALSE(forms.empty());
            EXPECT_EQ(forms.front().text, name);
            EXPECT_TRUE(forms.front().distinct);
            int before = int(name.size());
            for (const NameForm& form : forms) {
                SCOPED_TRACE(form.text.toStdString());
                EXPECT_TRUE(kivtest::formOf(form.text, name));
                EXPECT_EQ(form.kept, int(QString(form.text).remove(ellipsis()).size()));
                EXPECT_LE(form.kept, before);
                before = form.kept;
                // No half of a character.
                for (int at = 0; at < form.text.size(); ++at) {
                    if (form.text[at].isHighSurrogate()) {
                        EXPECT_TRUE(at + 1 < form.text.size() && form.text[at + 1].isLowSurrogate());
                    }
                    if (form.text[at].isLowSurrogate()) {
                        EXPECT_TRUE(at > 0 && form.text[at - 1].isHighSurrogate());
                    }
                }
                if (!form.distinct)
                    continue;
                for (int j = 0; j < shown.size(); ++j) {
                    if (j == i)
                        continue;
                    for (const NameForm& other : all[size_t(j)])
                        EXPECT_NE(form.text, other.text) << "also a form of " << shown[j].toStdString();
                }
            }
        }
    }
}

// The forms that tell the cameras of the issue apart: the shared start goes
// first, from its beginning; then letters in the middle of the rest, its
// end kept longest.
TEST(CellTitle, TheShortestFormsOfCamerasThatShareAStartAndAnEnd)
{
    const QStringList shown{"Sim3D-0001", "SimCL3D-0001", "Sim3D-0002"};
    auto shortest = [&](const QString& name) {
        QString found;
        for (const NameForm& form : formsOf(name, shown))
            if (form.distinct)
                found = form.text;
        return found;
    };
    auto has = [&](const QString& name, const QString& text) {
        for (const NameForm& form : formsOf(name, shown))
            if (form.text == text)
                return form.distinct;
        return false;
    };
    const QString e = ellipsis();
    EXPECT_TRUE(has("SimCL3D-0001", e + "CL3D-0001"));
    EXPECT_TRUE(has("Sim3D-0001", e + "m3D-0001"));
    // "…3D-0001" is a form of SimCL3D-0001 too.
    EXPECT_FALSE(has("Sim3D-0001", e + "3D-0001"));
    EXPECT_EQ(shortest("Sim3D-0002"), e + "2");
    EXPECT_EQ(shortest("Sim3D-0001"), e + "3" + e + "1");
    EXPECT_EQ(shortest("SimCL3D-0001"), e + "C" + e);
}

namespace {

// The cameras' names and the empty cells' names a layout shows.
struct Kinds {
    const char* name;
    QStringList cameras;
    QStringList empty;
};

std::ostream& operator<<(std::ostream& out, const Kinds& kinds)
{
    return out << kinds.name;
}

class CellTitleKinds : public ::testing::TestWithParam<Kinds> {};

} // namespace

// A form said to tell a cell apart is no form of any other title shown,
// a camera's or an empty cell's, each kind giving up the start its own
// names share; and the forms an empty cell takes down to its last
// character include one that tells it apart.
TEST_P(CellTitleKinds, AFormThatTellsACellApartIsNoOtherCellsForm)
{
    const Kinds& kinds = GetParam();
    struct Title {
        QString name;
        std::vector<NameForm> forms;
    };
    std::vector<Title> titles;
    for (const QString& camera : kinds.cameras)
        titles.push_back({camera, CellTitle{camera, QString(), QString(), kinds.cameras, kinds.empty}.nameForms()});
    for (const QString& cell : kinds.empty)
        titles.push_back({cell, CellTitle{cell, QString(), QString(), kinds.empty, kinds.cameras}.nameForms()});
    for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i].name.toStdString());
        ASSERT_FALSE(titles[i].forms.empty());
        bool tells = false;
        for (const NameForm& form : titles[i].forms) {
            SCOPED_TRACE(form.text.toStdString());
            EXPECT_TRUE(kivtest::formOf(form.text, titles[i].name));
            if (!form.distinct)
                continue;
            tells = tells || form.head >= 0;
            for (size_t j = 0; j < titles.size(); ++j) {
                if (j == i)
                    continue;
                for (const NameForm& other : titles[j].forms)
                    EXPECT_NE(form.text, other.text) << "also a form of " << titles[j].name.toStdString();
            }
        }
        EXPECT_TRUE(tells || kinds.cameras.contains(titles[i].name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CellTitleKinds,
    ::testing::Values(
        // The 16 cells of the operator's report: 0001 and 0003 end as empty
        // cells 11 and 13 do.
        Kinds{"SixteenCellsOfTheReport", {"Sim3D-0001", "SimGigE3D-0004", "Sim3D-0003"},
              {"Cell 4", "Cell 5", "Cell 6", "Cell 7", "Cell 8", "Cell 9", "Cell 10", "Cell 11", "Cell 12", "Cell 13",
               "Cell 14", "Cell 15", "Cell 16"}},
        Kinds{"CameraBesideACell", {"Sim3D-0001"}, {"Cell 2"}},
        Kinds{"CameraNamedLikeACell", {"Cel 2"}, {"Cell 2"}},
        Kinds{"EndsSharedWithCells", {"Sim3D-0001", "Line 3"}, {"Cell 3", "Cell 4"}},
        // Starts shared with empty cells, by one camera or by every one.
        Kinds{"StartSharedByOneCamera", {"Line 11", "Line 13", "Cell 1A", "Cell-15"},
              {"Cell 5", "Cell 10", "Cell 11", "Cell 12", "Cell 13", "Cell 14", "Cell 15", "Cell 16"}},
        Kinds{"StartSharedByEveryCamera", {"Cell 1A", "Cell 1B"}, {"Cell 3", "Cell 11", "Cell 12"}},
        Kinds{"Chinese", {QString::fromUtf8("相机 11"), QString::fromUtf8("画面 1A"), "Sim3D-0013"},
              {QString::fromUtf8("画面 4"), QString::fromUtf8("画面 11"), QString::fromUtf8("画面 13"),
               QString::fromUtf8("画面 16")}},
        Kinds{"EmptyCellsOnly", {}, {"Cell 1", "Cell 2", "Cell 3", "Cell 4"}},
        Kinds{"CamerasOnly", {"Sim3D-0001", "Sim3D-0002"}, {}}),
    [](const ::testing::TestParamInfo<Kinds>& info) { return std::string(info.param.name); });
