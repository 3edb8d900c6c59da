/*
 * Paints arcs, capsules and timing marks, and renders the blurred glow behind a ring. The paint
 * functions that change painter settings restore them before returning. GlowImage::paint() draws
 * an arc with paintArc() into an image of its own, passes it through blurred() and reuses the
 * result while its key stays equal.
 */
#include "ui/dashboard/GaugePainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

void paintArc(QPainter& painter, const QRectF& frame, double fraction, const QColor& color, double width)
{
    // Written as a negation so that NaN is turned away too.
    if (!(fraction > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, with negative spans running clockwise and 90 *
    // 16 at the top. A fraction of 0.25 gives -1440; 1 or more gives -5760, which is drawn as a
    // closed ellipse without caps.
    const int span = -int(std::lround(std::min(fraction, 1.0) * 360.0 * 16.0));
    if (span <= -360 * 16)
        painter.drawEllipse(frame);
    else
        painter.drawArc(frame, 90 * 16, span);
    painter.restore();
}

void paintCircle(QPainter& painter, const QRectF& frame, const QColor& color, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(frame);
    painter.restore();
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Half the shorter side: a 100 by 6 bar gets radius 3, while a fill only 4 wide gets 2 and
    // keeps its rounded ends.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void paintTimingRing(QPainter& painter, const QRectF& frame, double fraction, const QColor& color)
{
    paintArc(painter, frame, fraction, color, 2);
}

void paintTimingLine(QPainter& painter, const QRectF& bar, double fraction, const QColor& color)
{
    // The fraction is limited to the bar: on a bar 200 wide, 0.25 gives 50 and 1.5 gives the full
    // 200.
    const double width = std::max(0.0, std::clamp(fraction, 0.0, 1.0) * bar.width());
    if (width <= 0)
        return;
    painter.fillRect(QRectF(bar.left(), bar.bottom() + timingLineGap, width, timingLineHeight), color);
}

namespace {

// One pass of a box blur along rows (or columns, on a transposed walk).
void boxPass(std::vector<float>& data, int width, int height, int radius, bool horizontal)
{
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    std::vector<float> line(size_t(length) * 4);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float* {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return &data[(size_t(y) * width + x) * 4];
        };
        // Each channel keeps a running sum, so the cost per pixel does not grow with the radius.
        // With radius 2, the sum at pixel 5 covers 3 to 7; moving on drops 3 and adds 8. The
        // divisor stays 5 even at the edges, where pixels outside count as zero and the image
        // fades.
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < length)
                    sum += at(i)[c];
            for (int i = 0; i < length; ++i) {
                line[size_t(i) * 4 + c] = sum / float(2 * radius + 1);
                const int out = i - radius;
                const int in = i + radius + 1;
                if (out >= 0)
                    sum -= at(out)[c];
                if (in < length)
                    sum += at(in)[c];
            }
        }
        // Copied back only when the line is finished, because the running sum still subtracts the
        // unblurred values of pixels already passed.
        for (int i = 0; i < length; ++i)
            std::copy_n(&line[size_t(i) * 4], 4, at(i));
    }
}

} // namespace

QImage blurred(const QImage& source, int radius)
{
    // Premultiplied colour keeps transparent pixels from tinting their neighbours when averaged. A
    // radius of 0 or less returns the converted image without a blur.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || image.isNull())
        return image;
    const int width = image.width();
    const int height = image.height();
    std::vector<float> data(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float* p = &data[(size_t(y) * width + x) * 4];
            p[0] = float(qAlpha(row[x]));
            p[1] = float(qRed(row[x]));
            p[2] = float(qGreen(row[x]));
            p[3] = float(qBlue(row[x]));
        }
    }
    // Three box passes of about a third of the radius each approximate a Gaussian.
    const int box = std::max(1, int(std::lround(radius / 1.7)));
    // For radius 3, box is 2: each pass averages 5 pixels and the three together reach 6 pixels
    // out, which is the blurRadius * 2 that margin() leaves room for.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, width, height, box, true);
        boxPass(data, width, height, box, false);
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float* p = &data[(size_t(y) * width + x) * 4];
            const auto clamp = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = clamp(p[0]);
            // In a premultiplied pixel no colour may exceed alpha, and each channel is rounded
            // separately, so the colours are capped at alpha.
            row[x] = qRgba(std::min(clamp(p[1]), a), std::min(clamp(p[2]), a), std::min(clamp(p[3]), a), a);
        }
    }
    return image;
}

void GlowImage::paint(QPainter& painter, const QRectF& frame, double fraction, const QColor& color, double width,
    double opacity)
{
    if (!(fraction > 0))
        return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Position and opacity are not in the key because they are applied when the image is drawn.
    // The pixel ratio is, so a device with another ratio gets a new image.
    const Key key { frame.width(), width, fraction, color.rgba(), ratio };
    const double margin = GlowImage::margin(width);
    if (!(key == m_key) || m_image.isNull()) {
        // A frame of 88 with width 8 has a margin of 4 + 6 + 1 = 11, so the image covers 110 by
        // 110, or 220 by 220 pixels at ratio 2.
        const QSizeF logical = frame.size() + QSizeF(2 * margin, 2 * margin);
        QImage canvas((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the canvas is read for the blur.
            QPainter arc(&canvas);
            arc.scale(ratio, ratio);
            paintArc(arc, QRectF(QPointF(margin, margin), frame.size()), fraction, color, width);
        }
        m_image = blurred(canvas, int(std::lround(blurRadius * ratio)));
        // Set only now: the drawing above scales by the ratio itself, and the finished image needs
        // it to come out at its logical size.
        m_image.setDevicePixelRatio(ratio);
        m_key = key;
        ++m_renders;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(frame.topLeft() - QPointF(margin, margin), m_image);
    painter.restore();
}
