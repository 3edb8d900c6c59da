#pragma once

// The drawing of the gauges' parts, as paint functions over plain inputs, so
// that the ring and bar gauges and anything else that shows a ring share one
// drawing. Arcs start at 12 o'clock and run clockwise.
//
// The ring's glow is the arc drawn wide in the accent glow colour and
// blurred; the blur is done once into an image (GlowImage), which the gauge
// keeps until its value changes.

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

// An arc of `fraction` of a circle inscribed in `frame`, stroked at `width`
// with round caps; nothing for a fraction of 0 or less.
void paintArc(QPainter& painter, const QRectF& frame, double fraction, const QColor& color, double width);
// The whole circle with flat caps: the ring's track.
void paintCircle(QPainter& painter, const QRectF& frame, const QColor& color, double width);

// A capsule filled across `rect`.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& color);

// The timing ring: 2 wide, inside `frame`.
void paintTimingRing(QPainter& painter, const QRectF& frame, double fraction, const QColor& color);
// The timing line: 2 high, 1 under `bar` (drawn over the bar's fill it would
// vanish where it has the fill's colour), growing from the bar's left.
constexpr double timingLineGap = 1;
constexpr double timingLineHeight = 2;
void paintTimingLine(QPainter& painter, const QRectF& bar, double fraction, const QColor& color);

// The blurred glow of an arc, rendered once. `frame` is where the ring's
// circle is inscribed; the image covers `frame` grown by `margin()`.
class GlowImage {
public:
    struct Key {
        double diameter = 0;
        double width = 0;
        double fraction = -1;
        QRgb color = 0;
        double ratio = 1;
        bool operator==(const Key&) const = default;
    };

    static constexpr double blurRadius = 3;

    // The room the glow needs around the frame.
    static double margin(double width) { return width / 2 + blurRadius * 2 + 1; }

    void paint(QPainter& painter, const QRectF& frame, double fraction, const QColor& color, double width, double opacity);
    // How many times the image was rendered (a new value renders it again).
    int renderCount() const { return m_renders; }

private:
    Key m_key;
    QImage m_image;
    int m_renders = 0;
};

// A box blur run three times over a premultiplied image: close to a Gaussian.
QImage blurred(const QImage& source, int radius);
