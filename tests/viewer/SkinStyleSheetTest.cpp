/*
 * Checks that a style sheet file is read as Latin-1 up to its first zero byte, and that a failed
 * read leaves the caller's text alone.
 */
#include "SkinStyleSheet.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(SkinStyleSheet, LatinOneUpToTheFirstZeroByte)
{
    kivtest::TempDir dir;
    struct Row {
        const char* name;
        std::string bytes;
        QString expected;
    };
    // The zero byte row gives its length because a string built from the bare literal would stop
    // at the zero: 7 characters, the zero and 8 more make 16.
    const Row rows[] = {
        {"empty", "", QString()},
        {"plain", "QWidget{color:red;}", "QWidget{color:red;}"},
        {"zero byte", std::string("QMenu{}\0QLabel{}", 16), "QMenu{}"},
        {"high bytes", "/* \xe4\xb8\xad */", QString::fromLatin1("/* \xe4\xb8\xad */")},
    };
    for (const Row& r : rows) {
        const std::string path = dir.file(r.name);
        kivtest::writeFileBytes(path, r.bytes);
        QString text = "unchanged";
        ASSERT_TRUE(SkinStyleSheet::read(QString::fromStdString(path), &text)) << r.name;
        EXPECT_EQ(text, r.expected) << r.name;
        EXPECT_EQ(text.size(), r.expected.size()) << r.name;
    }
    QString text = "unchanged";
    EXPECT_FALSE(SkinStyleSheet::read(QString::fromStdString(dir.file("missing.qss")), &text));
    EXPECT_EQ(text, "unchanged");
}
