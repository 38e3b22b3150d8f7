#include "KivImage.h"
#include "KivResampleDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <opencv2/core.hpp>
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

// A host whose application has no widgets gets a failure code, not an abort.
TEST(KivResampleDlgApplication, NonWidgetHostIsRefused)
{
    int argc = 0;
    QCoreApplication host(argc, nullptr);
    KivResampleDlg facade;
    EXPECT_EQ(QCoreApplication::instance(), &host);
    KIVNS::KivImage image;
    image.SetMat(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(facade.ShowDialog(image), 20209100);
}

} // namespace
