#include "TestEnvironment.h"
#include "TestThreads.h"

#include <QApplication>
#include <gtest/gtest.h>

#ifdef KIV_TSAN_QT
#include "QtThreadSanitizer.h"
using TestApplication = kivtest::ThreadSanitizerApplication;
#else
using TestApplication = QApplication;
#endif

// Qt 5.15's offscreen platform plugin never frees its screen and cursor;
// LeakSanitizer would fail every widget test (test discovery included,
// which runs without the suppression file) on those few blocks.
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

// Widget tests need a QApplication; the offscreen platform keeps them headless.
int main(int argc, char** argv)
{
    if (!kivtest::startWithRequiredEnvironment(argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto threads = kivtest::limitParallelism();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
