#pragma once

// The surfaces of the interface, as paint functions over a theme and as two
// container widgets.
//
// A panel (the card look) is, from the back: a soft shadow outside its shape
// (black at 0.35 in a dark look, 0.08 in light; blur 6, offset 0, 1), the
// translucent material (the window colour, not blurred), an optional tint at
// opacity 0.18, a white fill (0.04 dark, 0.92 light), and a hairline inside
// the edge. Its shape is a rounded rectangle of the theme's corner radius.
//
//   paintPanel(painter, rowRect, theme, theme.color(ThemeColor::red)); // tinted card
//   QRectF inner = panelContentRect(rowRect, theme);                     // inset content
//
// A glass background is the material behind a shape, optionally with a tint
// used exactly as passed (callers pass an already translucent colour). The
// section card is a panel of fixed radius 14 without tint or inset. The
// workspace background is the backdrop of a main-window page: flat window
// background in midnight, a light grey gradient in light, nothing in dark.
//
// PanelWidget lays its children out inside a panel and keeps room around it
// for the shadow (panelShadowMargins); WorkspaceBackground paints the
// backdrop behind its children.

#include "ui/shell/TarnelTheme.h"

#include <QMargins>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

// The constants of the card look in one scheme.
struct PanelLook {
    qreal surfaceOpacity; // of the white fill
    qreal tintOpacity;    // of a panel's tint over the material
    QColor shadow;        // black at the scheme's opacity
    qreal shadowRadius;
    QPointF shadowOffset;

    static PanelLook forTheme(const TarnelTheme& theme);
};

// The room a panel's shadow needs around its shape.
QMargins panelShadowMargins();

// A rounded rectangle of `radius`; the one shape of every surface.
QPainterPath roundedShape(const QRectF& rect, qreal radius);

void paintPanel(QPainter& painter, const QRectF& rect, const TarnelTheme& theme,
    const std::optional<QColor>& tint = std::nullopt);
// The part of a panel that holds its content: inset by panelInnerPadding.
QRectF panelContentRect(const QRectF& rect, const TarnelTheme& theme);

void paintGlassBackground(QPainter& painter, const QPainterPath& shape, const TarnelTheme& theme,
    const std::optional<QColor>& tint = std::nullopt);
void paintSectionCard(QPainter& painter, const QRectF& rect, const TarnelTheme& theme);
void paintWorkspaceBackground(QPainter& painter, const QRectF& rect, const TarnelTheme& theme);

// The soft shadow of a rounded rectangle, drawn only outside it so that a
// translucent surface on top is not darkened.
void paintShadow(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal blurRadius,
    QPointF offset);

// A card holding a layout. Its contents margins are the theme's inner padding
// plus the shadow's room; set a layout as on any widget.
class PanelWidget : public QWidget {
    Q_OBJECT

public:
    explicit PanelWidget(QWidget* parent = nullptr);

    void setTint(const std::optional<QColor>& tint);
    const std::optional<QColor>& tint() const { return m_tint; }
    // The rectangle the panel is drawn in (the widget less the shadow room).
    QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateMargins();
    std::optional<QColor> m_tint;
};

// A one-pixel line in the separator colour, across its width.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The backdrop of a main-window page, behind its children.
class WorkspaceBackground : public QWidget {
    Q_OBJECT

public:
    explicit WorkspaceBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
