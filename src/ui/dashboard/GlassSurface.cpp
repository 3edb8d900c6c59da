/*
 * Builds one rounded shape and paints it in layers: glass background, light fill, the optional
 * tint once more, hairline.
 */
#include "ui/dashboard/GlassSurface.h"

#include "ui/shell/Panels.h"

#include <QPainter>

void paintGlassSurface(QPainter& painter, const QRectF& rect, double radius, const TarnelTheme& theme,
    const std::optional<QColor>& tint)
{
    const QPainterPath shape = roundedShape(rect, radius);
    paintGlassBackground(painter, shape, theme, tint);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ThemeColor::surfaceFill));
    painter.drawPath(shape);
    if (tint) {
        // The tint stays readable over the light fill.
        painter.setBrush(*tint);
        painter.drawPath(shape);
    }
    const double w = theme.hairlineWidth;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.hairline, w));
    // A stroke is centred on its path, so insetting by half the width keeps it inside the edge;
    // the radius shrinks equally.
    painter.drawPath(roundedShape(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));
    painter.restore();
}
