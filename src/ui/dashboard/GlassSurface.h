#pragma once

// The small glass surfaces of the dashboard (summary tiles, the unread
// badge): the shell's glass background (material and an optional tint),
// the light surface fill that lifts it off the page in every look, and a
// hairline inside its edge.

#include "ui/shell/TarnelTheme.h"

#include <QRectF>

#include <optional>

class QPainter;

void paintGlassSurface(QPainter& painter, const QRectF& rect, double radius, const TarnelTheme& theme,
    const std::optional<QColor>& tint = std::nullopt);
