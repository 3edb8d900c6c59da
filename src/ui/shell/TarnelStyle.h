#pragma once

// The application's one style: Fusion under a proxy that draws the bordered
// buttons of the design. A push button or tool button is bordered (a rounded
// control-coloured face with a hairline edge); a prominent one is filled with
// the accent colour and has white text; a destructive one has red text.
// Colours come from the theme in force. A push button's label keeps
// `pushButtonSidePadding` from each side of its face, and keyboard focus
// shows as a ring round a button, never through its label.
//
//   auto* add = new QPushButton(tr("Add"));
//   setButtonProminent(add);            // accent fill
//   setButtonTint(now, ThemeColor::statusOK); // a prominent fill of another colour
//   setButtonDestructive(clearButton);  // red text
//   hideMenuIndicator(newMenuButton);   // a pull-down without its arrow

#include "ui/shell/ThemeColors.h"

#include <QProxyStyle>

#include <optional>

class QAbstractButton;
class QToolButton;

class TarnelStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Room between a push button's face edge and its label, each side.
    static constexpr int pushButtonSidePadding = 12;

    TarnelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
        const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
};

void setButtonProminent(QAbstractButton* button, bool prominent = true);
// The fill of a prominent button, instead of the accent; none: the accent.
void setButtonTint(QAbstractButton* button, std::optional<ThemeColor> tint);
void setButtonDestructive(QAbstractButton* button, bool destructive = true);
// A tool button drawn with the bordered face even when not hovered.
void setToolButtonBordered(QToolButton* button, bool bordered = true);
void hideMenuIndicator(QToolButton* button);

bool isButtonProminent(const QWidget* widget);
