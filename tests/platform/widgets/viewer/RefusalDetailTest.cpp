#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "PropertyGridPane.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace KIVNS;

namespace {

const QString kExposure = QStringLiteral("ExposureTime");
const QString kRefusedPrefix = QStringLiteral("ExposureTime was not set to \"6\": ");

// The first simulated camera, open and shown in a pane on screen beside a
// field outside the pane, where the operator may click.
class RefusalFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini")));
        ASSERT_EQ(DeviceLogic::Init(), 0);
        m_logicUp = true;
        DeviceLists lists;
        m_camera = lists.firstCamera();
        ASSERT_FALSE(m_camera.empty());
        ASSERT_EQ(DeviceLogic::OpenCamera(m_camera), DeviceLogic::DL_OK);

        m_window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(m_window.get());
        pane = new PropertyGridPane;
        outside = new QLineEdit;
        outside->setObjectName(QStringLiteral("outside"));
        layout->addWidget(pane, 1);
        layout->addWidget(outside);
        m_window->resize(700, 900);
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        pane->showDevice(DeviceLogic::FOCUS_CAMERA, QString::fromStdString(m_camera));
        tree = pane->findChild<QTreeWidget*>(QStringLiteral("treeParams"));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(pane->itemOf(kExposure), nullptr);
        ASSERT_EQ(pane->valueText(kExposure), QStringLiteral("1000"));
        written = std::make_unique<QSignalSpy>(pane, &PropertyGridPane::nodeWritten);
    }

    void TearDown() override
    {
        written.reset();
        m_window.reset();
        if (!m_camera.empty())
            DeviceLogic::CloseCamera(m_camera);
        if (m_logicUp)
            DeviceLogic::UnInit();
    }

    QLineEdit* fieldOf(const QString& node) const { return qobject_cast<QLineEdit*>(pane->editorOf(node)); }

    // Clicks into a feature's field and types a new value over the old one,
    // as the operator does; the edit is left open.
    void typeInto(const QString& node, const QString& text)
    {
        QLineEdit* field = fieldOf(node);
        ASSERT_NE(field, nullptr) << node.toStdString();
        clickField(node);
        ASSERT_EQ(QApplication::focusWidget(), field) << node.toStdString();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Clicks into a feature's editor, scrolled into view first.
    void clickField(const QString& node)
    {
        tree->scrollToItem(pane->itemOf(node));
        QTest::mouseClick(pane->editorOf(node), Qt::LeftButton);
    }

    // Clicks a feature's name, not its editor, scrolled into view first.
    void clickName(const QString& node)
    {
        QTreeWidgetItem* item = pane->itemOf(node);
        tree->scrollToItem(item);
        const QRect row = tree->visualItemRect(item);
        const int nameEnd = tree->header()->sectionViewportPosition(PropertyGridPane::NameColumn)
                            + tree->header()->sectionSize(PropertyGridPane::NameColumn);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((row.left() + nameEnd) / 2, row.center().y()));
    }

    QString currentNode() const
    {
        QTreeWidgetItem* item = tree->currentItem();
        return item ? item->data(PropertyGridPane::NameColumn, Qt::UserRole).toString() : QString();
    }

    // Events queued by the write (the values read again) have run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Sets a feature of the camera as another caller does (an attribute
    // import, a command of the window): the pane hears of it only when it
    // reads its values again.
    void setElsewhere(const char* node, const char* value, bool taken = true)
    {
        const int status = DeviceLogic::SetCameraNodeValue(m_camera, node, value);
        ASSERT_EQ(status == DeviceLogic::DL_OK, taken) << node << " " << value << ": " << status;
    }

    // Values set from outside, then the camera's report of an import, on
    // which the pane reads its values again: done once the field of
    // shownNode shows shownValue.
    void importSets(std::initializer_list<std::pair<const char*, const char*>> values, const char* shownNode,
                    const char* shownValue)
    {
        for (const auto& [node, value] : values)
            setElsewhere(node, value);
        ASSERT_EQ(DeviceLogic::NotifyImportUpdate(m_camera), DeviceLogic::DL_OK);
        ASSERT_TRUE(waitFor([&] { return pane->valueText(QLatin1String(shownNode)) == QLatin1String(shownValue); }))
            << shownNode << " shows " << pane->valueText(QLatin1String(shownNode)).toStdString();
    }

    void clickRefresh() { QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("btnParamRefresh")), Qt::LeftButton); }

    // The refusal of the last write, as the Log window was told it.
    QString toldRefusal() const
    {
        return written->isEmpty() ? QString() : written->last().at(2).toString();
    }

    PropertyGridPane* pane = nullptr;
    QTreeWidget* tree = nullptr;
    QLineEdit* outside = nullptr;
    std::unique_ptr<QSignalSpy> written;
    std::string m_camera;

private:
    kivtest::TempDir m_dir;
    std::unique_ptr<QWidget> m_window;
    bool m_logicUp = false;
};

// ---- However the refused edit is left, its refusal stays on screen -------

struct LeaveCase {
    const char* name;
    std::function<void(RefusalFixture&, QLineEdit* field)> leave;
    // The feature selected afterwards, whose detail follows the refusal.
    const char* selected;
};

void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeavingARefusedEdit : public RefusalFixture, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingARefusedEdit, KeepsTheRefusalAboveTheSelectedFeature)
{
    const LeaveCase& c = GetParam();
    typeInto(kExposure, QStringLiteral("6"));
    QLineEdit* field = fieldOf(kExposure);
    ASSERT_EQ(currentNode(), kExposure);
    c.leave(*this, field);
    ASSERT_TRUE(waitFor([&] { return pane->valueText(kExposure) == QStringLiteral("1000"); }));
    settle();

    ASSERT_EQ(written->count(), 1);
    EXPECT_EQ(written->last().at(0).toString(), kExposure);
    const QString refusal = toldRefusal();
    ASSERT_TRUE(refusal.startsWith(kRefusedPrefix)) << refusal.toStdString();
    EXPECT_EQ(pane->lastError(), refusal);
    EXPECT_EQ(currentNode(), QLatin1String(c.selected));
    // The refusal first, then the detail of the feature now selected.
    const QString detail = pane->detailText();
    EXPECT_TRUE(detail.startsWith(refusal + QStringLiteral("\n\nName: ") + QLatin1String(c.selected) + '\n'))
        << detail.toStdString();
    // The field shows what the camera kept.
    EXPECT_EQ(field->text(), QStringLiteral("1000"));
    EXPECT_FALSE(field->isModified());
}

const LeaveCase kLeaveCases[] = {
    {"Return", [](RefusalFixture&, QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); }, "ExposureTime"},
    {"Tab", [](RefusalFixture&, QLineEdit* field) { QTest::keyClick(field, Qt::Key_Tab); }, "TriggerSelector"},
    {"ShiftTab", [](RefusalFixture&, QLineEdit* field) { QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier); },
     "AcquisitionFrameRate"},
    {"ClickAnotherName", [](RefusalFixture& f, QLineEdit*) { f.clickName(QStringLiteral("Gain")); }, "Gain"},
    {"ClickAnotherField",
     [](RefusalFixture& f, QLineEdit*) { f.clickField(QStringLiteral("Gain")); },
     "Gain"},
    {"FocusLeavesTheTree", [](RefusalFixture& f, QLineEdit*) { QTest::mouseClick(f.outside, Qt::LeftButton); },
     "ExposureTime"},
};

INSTANTIATE_TEST_SUITE_P(Ways, LeavingARefusedEdit, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// ---- What ends the refusal, and what does not ----------------------------

struct AfterCase {
    const char* name;
    std::function<void(RefusalFixture&)> act;
    // Empty: the refusal is gone; else how the detail area now begins.
    const char* detailStart;
    // The feature whose detail shows (without the refusal when it is gone).
    const char* selected;
};

void PrintTo(const AfterCase& c, std::ostream* os)
{
    *os << c.name;
}

class AfterARefusal : public RefusalFixture, public ::testing::WithParamInterface<AfterCase> {};

// Each row starts from 6 typed into ExposureTime and left with Tab, the way
// that once lost the refusal at once.
TEST_P(AfterARefusal, TheRefusalEndsOnlyWhenAnsweredOrAWriteIsTaken)
{
    const AfterCase& c = GetParam();
    typeInto(kExposure, QStringLiteral("6"));
    QTest::keyClick(fieldOf(kExposure), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return pane->valueText(kExposure) == QStringLiteral("1000"); }));
    settle();
    const QString refusal = toldRefusal();
    ASSERT_TRUE(refusal.startsWith(kRefusedPrefix)) << refusal.toStdString();
    ASSERT_TRUE(pane->detailText().startsWith(refusal));

    c.act(*this);
    settle();
    const QString detail = pane->detailText();
    const QString selected = QLatin1String(c.selected);
    if (*c.detailStart == '\0') {
        EXPECT_TRUE(pane->lastError().isEmpty()) << pane->lastError().toStdString();
        const QString start = selected.isEmpty() ? QString() : QStringLiteral("Name: ") + selected + '\n';
        EXPECT_TRUE(detail.startsWith(start) && detail.isEmpty() == selected.isEmpty()) << detail.toStdString();
    } else {
        const QString start = QString::fromUtf8(c.detailStart).replace(QStringLiteral("{refusal}"), refusal);
        EXPECT_TRUE(detail.startsWith(start)) << detail.toStdString();
        EXPECT_EQ(pane->lastError(), detail.section(QStringLiteral("\n\n"), 0, 0));
        if (!selected.isEmpty()) {
            EXPECT_TRUE(detail.contains(QStringLiteral("\n\nName: ") + selected + '\n')) << detail.toStdString();
        }
    }
    EXPECT_EQ(currentNode(), selected);
}

const AfterCase kAfterCases[] = {
    // Ended by a write that is taken, of any feature.
    {"AnotherFeatureTaken",
     [](RefusalFixture& f) {
         f.typeInto(QStringLiteral("Gain"), QStringLiteral("12"));
         QTest::keyClick(f.fieldOf(QStringLiteral("Gain")), Qt::Key_Return);
     },
     "", "Gain"},
    {"CommandTaken",
     [](RefusalFixture& f) {
         f.clickName(QStringLiteral("TriggerSoftware"));
         ASSERT_TRUE(f.pane->executeCommand(QStringLiteral("TriggerSoftware"))) << f.pane->lastError().toStdString();
     },
     "", "TriggerSoftware"},
    {"RefusedFeatureTaken",
     [](RefusalFixture& f) {
         f.typeInto(kExposure, QStringLiteral("500"));
         QTest::keyClick(f.fieldOf(kExposure), Qt::Key_Return);
     },
     "", "ExposureTime"},
    // Ended by the operator acting on the refused feature again.
    {"RefusedFeatureTypedInto", [](RefusalFixture& f) { f.typeInto(kExposure, QStringLiteral("2")); }, "",
     "ExposureTime"},
    {"RefusedFeatureRefusedAgain",
     [](RefusalFixture& f) {
         f.typeInto(kExposure, QStringLiteral("7"));
         QTest::keyClick(f.fieldOf(kExposure), Qt::Key_Tab);
     },
     "ExposureTime was not set to \"7\": ", "TriggerSelector"},
    // Replaced by the refusal of another feature.
    {"AnotherFeatureRefused",
     [](RefusalFixture& f) {
         f.typeInto(QStringLiteral("Gain"), QStringLiteral("99"));
         QTest::keyClick(f.fieldOf(QStringLiteral("Gain")), Qt::Key_Return);
     },
     "Gain was not set to \"99\": ", "Gain"},
    // Kept: looking again, typing elsewhere, reading the values again.
    {"RefusedNameClicked", [](RefusalFixture& f) { f.clickName(kExposure); }, "{refusal}\n\nName: ExposureTime\n",
     "ExposureTime"},
    {"RefusedFieldClicked", [](RefusalFixture& f) { f.clickField(kExposure); },
     "{refusal}\n\nName: ExposureTime\n", "ExposureTime"},
    {"AnotherFeatureTypedInto", [](RefusalFixture& f) { f.typeInto(QStringLiteral("Gain"), QStringLiteral("3")); },
     "{refusal}\n\nName: Gain\n", "Gain"},
    {"Refreshed", [](RefusalFixture& f) { f.clickRefresh(); }, "{refusal}\n\nName: TriggerSelector\n",
     "TriggerSelector"},
    // Ended when the values are read again after another caller has set the
    // refused feature: the detail never contradicts its field.
    {"RefusedFeatureSetByAnImport",
     [](RefusalFixture& f) { f.importSets({{"Width", "1024"}, {"ExposureTime", "500"}}, "ExposureTime", "500"); },
     "", "TriggerSelector"},
    // Set to the value it holds: set all the same.
    {"RefusedFeatureSetToItsOwnValue",
     [](RefusalFixture& f) {
         f.setElsewhere("ExposureTime", "1000");
         f.clickRefresh();
     },
     "", "TriggerSelector"},
    // A command of the camera that sets it.
    {"UserSetLoaded",
     [](RefusalFixture& f) {
         f.setElsewhere("UserSetSelector", "Default");
         f.setElsewhere("UserSetLoad", "");
         f.clickRefresh();
     },
     "", "TriggerSelector"},
    // Kept when the refused feature was not set, or was refused again.
    {"OtherFeaturesSetByAnImport",
     [](RefusalFixture& f) { f.importSets({{"Width", "1024"}, {"Gain", "3"}}, "Gain", "3"); },
     "{refusal}\n\nName: TriggerSelector\n", "TriggerSelector"},
    {"RefusedFeatureRefusedElsewhere",
     [](RefusalFixture& f) {
         f.setElsewhere("ExposureTime", "6", false);
         f.clickRefresh();
     },
     "{refusal}\n\nName: TriggerSelector\n", "TriggerSelector"},
    {"SetElsewhereButNotReadAgain", [](RefusalFixture& f) { f.setElsewhere("ExposureTime", "500"); },
     "{refusal}\n\nName: TriggerSelector\n", "TriggerSelector"},
    {"SameCameraShownAgain",
     [](RefusalFixture& f) { f.pane->showDevice(DeviceLogic::FOCUS_CAMERA, QString::fromStdString(f.m_camera)); },
     "{refusal}\n\nName: TriggerSelector\n", "TriggerSelector"},
    // The tree is built again: nothing is selected.
    {"VisibilityChanged",
     [](RefusalFixture& f) { f.pane->setDefaultParameterWndMode(PropertyGridPane::GuruMode); }, "{refusal}", ""},
    // The refused feature is no longer shown.
    {"NoDeviceShown", [](RefusalFixture& f) { f.pane->showDevice(0, QString()); }, "", ""},
    {"CameraClosed",
     [](RefusalFixture& f) {
         DeviceLogic::CloseCamera(f.m_camera);
         f.m_camera.clear();
         f.pane->refreshValues();
         ASSERT_TRUE(waitFor([&] { return f.pane->nodeMap() == nullptr; }));
     },
     "", ""},
};

INSTANTIATE_TEST_SUITE_P(Acts, AfterARefusal, ::testing::ValuesIn(kAfterCases),
                         [](const ::testing::TestParamInfo<AfterCase>& info) { return std::string(info.param.name); });


// ---- A refusal follows the language --------------------------------------

struct LanguageCase {
    const char* name;
    // Makes the refusal, ExposureTime selected.
    std::function<void(RefusalFixture&)> refuse;
    // The refusal in English and in Chinese; {reason} stands for the device's
    // own words, which no catalogue holds, taken from the English refusal.
    const char* english;
    const char* chinese;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ARefusalShown : public RefusalFixture, public ::testing::WithParamInterface<LanguageCase> {
public:
    void TearDown() override
    {
        if (m_chinese)
            QCoreApplication::removeTranslator(m_chinese.get());
        RefusalFixture::TearDown();
    }

    void switchToChinese()
    {
        m_chinese = std::make_unique<QTranslator>();
        ASSERT_TRUE(m_chinese->load(QCoreApplication::applicationDirPath() + QStringLiteral("/KivViewerWidgets_zh.qm")));
        QCoreApplication::installTranslator(m_chinese.get());
        settle();
    }

    void switchToEnglish()
    {
        QCoreApplication::removeTranslator(m_chinese.get());
        m_chinese.reset();
        settle();
    }

    // The detail area as the operator reads it: the refusal, then the
    // selected feature's name line.
    void expectShown(const QString& refusal, const QString& nameLine)
    {
        EXPECT_EQ(pane->lastError(), refusal);
        const QString detail = pane->detailText();
        EXPECT_TRUE(detail.startsWith(refusal + QStringLiteral("\n\n") + nameLine + '\n')) << detail.toStdString();
    }

private:
    std::unique_ptr<QTranslator> m_chinese;
};

TEST_P(ARefusalShown, IsSaidAgainInTheLanguageSwitchedTo)
{
    const LanguageCase& c = GetParam();
    c.refuse(*this);
    settle();
    const QString english = pane->lastError();
    const QString start = QString::fromUtf8(c.english);
    const int at = start.indexOf(QStringLiteral("{reason}"));
    const QString reason = at < 0 ? QString() : english.mid(at);
    ASSERT_EQ(english, QString(start).replace(QStringLiteral("{reason}"), reason));
    ASSERT_EQ(currentNode(), kExposure);
    expectShown(english, QStringLiteral("Name: ExposureTime"));

    switchToChinese();
    const QString chinese = QString::fromUtf8(c.chinese).replace(QStringLiteral("{reason}"), reason);
    expectShown(chinese, QString::fromUtf8("名称：ExposureTime"));
    // Shown again, it is still what was refused, in Chinese.
    clickRefresh();
    settle();
    expectShown(chinese, QString::fromUtf8("名称：ExposureTime"));

    switchToEnglish();
    expectShown(english, QStringLiteral("Name: ExposureTime"));
    // The Log window was told once, in the language of the moment.
    ASSERT_EQ(written->count(), 1);
    EXPECT_EQ(toldRefusal(), english);
}

// Typed into ExposureTime and left with Return, so that it stays selected.
void typeAndReturn(RefusalFixture& f, const char* text)
{
    f.typeInto(kExposure, QString::fromUtf8(text));
    QTest::keyClick(f.fieldOf(kExposure), Qt::Key_Return);
}

const LanguageCase kLanguageCases[] = {
    // The device's words stay as it gave them; the panel's own are said again.
    {"RefusedByTheDevice", [](RefusalFixture& f) { typeAndReturn(f, "6"); },
     "ExposureTime was not set to \"6\": {reason}", "ExposureTime 未能设为“6”：{reason}"},
    {"NotAValue", [](RefusalFixture& f) { typeAndReturn(f, "fast"); }, "\"fast\" is not a value of ExposureTime",
     "“fast”不是 ExposureTime 的取值"},
    // Its owner's reason is asked for again, in the new language.
    {"RefusedByItsOwner",
     [](RefusalFixture& f) {
         f.pane->setWriteCheck([](const QString&) -> PropertyGridPane::Reason {
             return [] { return QCoreApplication::translate("KIVNS::PropertyGridPane", "read only"); };
         });
         typeAndReturn(f, "500");
     },
     "ExposureTime was not set to \"500\": read only", "ExposureTime 未能设为“500”：只读"},
    {"CommandRefusedByItsOwner",
     [](RefusalFixture& f) {
         f.clickName(kExposure);
         f.pane->setWriteCheck([](const QString&) -> PropertyGridPane::Reason {
             return [] { return QCoreApplication::translate("KIVNS::PropertyGridPane", "not available"); };
         });
         ASSERT_FALSE(f.pane->executeCommand(QStringLiteral("TriggerSoftware")));
     },
     "TriggerSoftware was not executed: not available", "TriggerSoftware 未能执行：不可用"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ARefusalShown, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

} // namespace
