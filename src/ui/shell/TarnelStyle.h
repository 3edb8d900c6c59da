#pragma once

// The application's one style: Fusion under a proxy that draws the bordered
// buttons of the design. A push button or tool button is bordered (a rounded
// control-coloured face with a hairline edge); a prominent one is filled with
// the accent colour and has white text; a destructive one has red text.
// Colours come from the theme in force.
//
//   auto* add = new QPushButton(tr("Add"));
//   setButtonProminent(add);            // accent fill
//   setButtonDestructive(clearButton);  // red text
//   hideMenuIndicator(newMenuButton);   // a pull-down without its arrow

#include <QProxyStyle>

class QAbstractButton;
class QToolButton;

class TarnelStyle : public QProxyStyle {
    Q_OBJECT

public:
    TarnelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
};

void setButtonProminent(QAbstractButton* button, bool prominent = true);
void setButtonDestructive(QAbstractButton* button, bool destructive = true);
// A tool button drawn with the bordered face even when not hovered.
void setToolButtonBordered(QToolButton* button, bool bordered = true);
void hideMenuIndicator(QToolButton* button);

bool isButtonProminent(const QWidget* widget);
