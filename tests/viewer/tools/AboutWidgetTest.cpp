/*
 * Checks the about box: its texts, dragging by the title bar, the painted shadow, its pictures and
 * its closing. The box is found by object names and driven with mouse events sent straight to its
 * parts, while shadow and close button are judged by the pixels they paint. Each test makes its
 * own box on the heap, since the close button makes the box delete itself.
 */
#include "AboutWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

QLabel* label(AboutWidget& box, const char* name)
{
    // Gives null when no label has that name; the callers use the result unchecked, so a renamed
    // label crashes the test instead of failing an expectation.
    return box.findChild<QLabel*>(QLatin1String(name));
}

void send(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global)
{
    // Points are given in screen coordinates and turned into the target's own here, because the
    // title moves along with the box during a drag.
    QMouseEvent e(type, target->mapFromGlobal(global), global, button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

TEST(AboutWidget, VersionTextAndFixedTexts)
{
    auto* box = new AboutWidget;
    EXPECT_EQ(label(*box, "lbVersion")->text(), "V1.3.0.0Alp (Qt5.9.3)");
    box->setVersion("V3.2.0.0");
    EXPECT_EQ(label(*box, "lbVersion")->text(), "V3.2.0.0 (Qt5.9.3)");
    box->setVersion("");
    // Only the version part is replaced: the suffix, with its leading space, stays even when the
    // version is empty.
    EXPECT_EQ(label(*box, "lbVersion")->text(), " (Qt5.9.3)");
    EXPECT_EQ(label(*box, "lbProductName")->text(), "Morvane");
    EXPECT_EQ(label(*box, "lbTitle")->text(), "About");
    EXPECT_TRUE(label(*box, "lbCompany")->text().startsWith("Software enterprise: "));
    EXPECT_TRUE(label(*box, "lbWebsite")->text().contains(QChar(0xFF1A)));
    EXPECT_TRUE(label(*box, "lbWebsite")->openExternalLinks());
    EXPECT_EQ(box->size(), QSize(416, 285));
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(box->testAttribute(Qt::WA_TranslucentBackground));
    delete box;
}

TEST(AboutWidget, TitleBarDragsTheBoxAndNothingElseDoes)
{
    auto* box = new AboutWidget;
    box->move(100, 100);
    box->show();
    QWidget* title = box->findChild<QWidget*>("wdgTitle");
    QWidget* content = box->findChild<QWidget*>("wdgContext");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(content, nullptr);
    const QPoint start = box->pos();

    // A move without a press on the title does nothing; nor does a drag on the content.
    send(title, QEvent::MouseMove, Qt::NoButton, title->mapToGlobal(QPoint(40, 10)));
    send(content, QEvent::MouseButtonPress, Qt::LeftButton, content->mapToGlobal(QPoint(5, 5)));
    send(content, QEvent::MouseMove, Qt::LeftButton, content->mapToGlobal(QPoint(50, 45)));
    EXPECT_EQ(box->pos(), start);

    const QPoint press = title->mapToGlobal(QPoint(20, 10));
    send(title, QEvent::MouseButtonPress, Qt::RightButton, press);
    send(title, QEvent::MouseMove, Qt::RightButton, press + QPoint(30, 17));
    // The box moves by the pointer's way since the press, here (30, 17), and the right button
    // drags it too.
    EXPECT_EQ(box->pos(), start + QPoint(30, 17));
    send(title, QEvent::MouseButtonRelease, Qt::RightButton, press + QPoint(30, 17));
    // The release ended the drag, so this move of (80, 80) must leave the box where it was.
    send(title, QEvent::MouseMove, Qt::NoButton, press + QPoint(80, 80));
    EXPECT_EQ(box->pos(), start + QPoint(30, 17));
    delete box;
}

TEST(AboutWidget, ShadowRingsFadeOutwards)
{
    auto* box = new AboutWidget;
    QImage img(box->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Without DrawChildren only the box's own painting lands in the image, so no child widget can
    // cover the rings.
    box->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // Halfway along the top edge (416 / 2 = 208), rows 0, 3 and 5 run from the outer edge inwards.
    const int x = box->width() / 2;
    EXPECT_EQ(qAlpha(img.pixel(x, 0)), 0);
    // Inner ring darker than the one outside it.
    const int inner = qAlpha(img.pixel(x, 5));
    const int outer = qAlpha(img.pixel(x, 3));
    EXPECT_GT(inner, 0);
    EXPECT_GT(inner, outer);
    EXPECT_NEAR(qRed(img.pixel(x, 5)), 45, 3);
    delete box;
}

// Every picture the box names is compiled in; without them the close button
// is invisible.
TEST(AboutWidget, ItsPicturesAreInTheResources)
{
    auto* box = new AboutWidget;
    const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    int pictures = 0;
    // Each pass has to call next(), or hasNext() would stay true for ever; the loop header counts
    // the matches.
    for (auto it = url.globalMatch(box->styleSheet()); it.hasNext(); ++pictures) {
        const QString path = it.next().captured(1);
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
    EXPECT_EQ(pictures, 5);

    box->show();
    auto* close = box->findChild<QPushButton*>("btnClose");
    const QImage shown = close->grab().toImage();
    // A picture that loads may still not be shown, so the button is painted and its pixels with a
    // grey value below 160 are counted.
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 160;
    EXPECT_GT(dark, 10);
    delete box;
}

TEST(AboutWidget, CloseButtonDeletesTheBox)
{
    QPointer<AboutWidget> box = new AboutWidget;
    box->show();
    box->findChild<QPushButton*>("btnClose")->click();
    // deleteLater() only posts an event, and no event loop runs here, so the deferred delete is
    // delivered by hand. The QPointer then turns null by itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}

} // namespace
