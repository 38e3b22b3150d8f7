#include "KivImage.h"
#include "KivResampleDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using KIVNS::KivResampleDlg;

// The offscreen platform plugin never frees its screen and cursor.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QPlatformCursor::QPlatformCursor\n"
           "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

namespace {

// Without a host application the first facade creates one; it serves every
// facade made while it lives and goes with the last of them.
TEST(KivResampleDlgApplication, CreatedForHostsWithoutOne)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto first = std::make_unique<KivResampleDlg>();
    QCoreApplication* created = QCoreApplication::instance();
    ASSERT_NE(created, nullptr);
    EXPECT_NE(qobject_cast<QApplication*>(created), nullptr);
    auto second = std::make_unique<KivResampleDlg>();
    EXPECT_EQ(QCoreApplication::instance(), created);
    first.reset();
    EXPECT_EQ(QCoreApplication::instance(), created);

    // The facade's own application runs its dialogs.
    KIVNS::KivImage empty;
    QTimer::singleShot(20, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    EXPECT_EQ(second->ShowDialog(empty), 11000001);

    second.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

} // namespace
