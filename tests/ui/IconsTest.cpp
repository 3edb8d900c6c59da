// Every symbol renders in its tint, and every symbol the views name exists.

#include "Screenshots.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelTheme.h"

#include <QDir>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

// Draws symbols through the icons functions and judges the results by their pixels, with no window
// involved. The names come from two sides: icons::names() lists what is available, while a
// written-out list holds what the views ask for, so a symbol missing from the first shows up in
// the second. The last test saves a sheet for each look, to be inspected by eye.
TEST(Icons, EverySymbolRendersInItsTint)
{
    const QStringList names = icons::names();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GE(names.size(), 25);
    // Three different channel values, so that swapped channels would show.
    const QColor tint(200, 40, 90);
    for (const QString& name : names) {
        const QImage image = icons::pixmap(name, 24, tint).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Just the fully opaque pixels are compared; smoothed edges are partly
                // transparent, and their colour may be rounded.
                if (pixel.alpha() == 255) {
                    ++covered;
                    EXPECT_EQ(pixel.rgb(), tint.rgb()) << name.toStdString();
                }
            }
        // Out of 24 x 24 = 576 pixels, more than 12 must be solid, which rules out a blank or
        // barely visible drawing.
        EXPECT_GT(covered, 12) << name.toStdString();
    }
}

TEST(Icons, SymbolsTheViewsNameExist)
{
    for (const char* name : { "gauge.with.dots.needle.0percent", "gauge.with.dots.needle.33percent",
             "gauge.with.dots.needle.100percent", "bell", "bell.badge.fill", "folder", "plus", "server.rack",
             "moon.zzz", "moon.zzz.fill", "arrow.up.circle.fill", "arrow.counterclockwise", "speaker.slash.fill",
             "wifi.slash", "wifi.exclamationmark", "exclamationmark.triangle", "exclamationmark.triangle.fill",
             "checkmark.circle.fill", "line.3.horizontal.decrease.circle", "cpu", "memorychip", "internaldrive",
             "shippingbox", "shippingbox.fill", "terminal", "lock.shield", "xmark.octagon.fill",
             "exclamationmark.shield.fill" })
        EXPECT_TRUE(icons::exists(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(icons::exists(QStringLiteral("no.such.symbol")));
    // An unknown name gives a null pixmap, so callers can test for it.
    EXPECT_TRUE(icons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
}

TEST(Icons, TintedPixmapsAreCachedAndSharpAtHighDensity)
{
    const QPixmap first = icons::pixmap(QStringLiteral("bell"), 16, Qt::red, 2.0);
    // Counted after the first request, so an identical second one must leave the number unchanged.
    const int cached = icons::cachedCount();
    const QPixmap again = icons::pixmap(QStringLiteral("bell"), 16, Qt::red, 2.0);
    EXPECT_EQ(icons::cachedCount(), cached);
    // Equal cache keys mean that both pixmaps share the same image data and nothing was drawn
    // again.
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // The size is logical: 16 at a ratio of 2.0 gives 32 device pixels.
    EXPECT_EQ(first.width(), 32);
    EXPECT_EQ(first.devicePixelRatio(), 2.0);

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, so without this the alpha check outside the symbol would mean
    // nothing.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icons::paint(painter, QRectF(10, 10, 20, 20), QStringLiteral("plus"), Qt::blue);
    painter.end();
    // The rectangle runs from 10 to 30 both ways, so (20, 20) is where the arms of the plus cross,
    // while (2, 2) lies outside it.
    EXPECT_EQ(canvas.pixelColor(20, 20).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(canvas.pixelColor(2, 2).alpha(), 0);
}

TEST(Icons, ContactSheet)
{
    const QStringList names = icons::names();
    for (const Look look : allLooks()) {
        const int columns = 5;
        const int cell = 120;
        // The row count is rounded up: 25 names give 29 / 5 = 5 rows, and 26 give 30 / 5 = 6. Each
        // row is 70 pixels high.
        QImage sheet(columns * cell, int((names.size() + columns - 1) / columns) * 70, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(themeColor(ThemeColor::window, look));
        QPainter painter(&sheet);
        painter.setFont(textFont(TextStyle::caption2));
        for (int i = 0; i < names.size(); ++i) {
            // Fills row by row: index 7 falls in column 2 of row 1, so its box starts at (240,
            // 70).
            const QRectF box((i % columns) * cell, (i / columns) * 70, cell, 70);
            icons::paint(painter, QRectF(box.center().x() - 16, box.top() + 6, 32, 32), names[i],
                themeColor(ThemeColor::label, look));
            // A second, small copy in the corner shows how the symbol holds up at 12 pixels.
            icons::paint(painter, QRectF(box.left() + 6, box.top() + 6, 12, 12), names[i],
                themeColor(ThemeColor::orange, look));
            painter.setPen(themeColor(ThemeColor::secondaryLabel, look));
            // The text starts 44 pixels down, clear of the large symbol, which ends at 6 + 32 =
            // 38.
            painter.drawText(box.adjusted(2, 44, -2, 0), Qt::AlignHCenter | Qt::TextWordWrap, names[i]);
        }
        painter.end();
        // QImage::save() does not create folders, so this has to come first.
        QDir().mkpath(screenshotFolder());
        EXPECT_TRUE(sheet.save(QStringLiteral("%1/icons-all-%2.png").arg(screenshotFolder(), lookName(look))));
    }
}
