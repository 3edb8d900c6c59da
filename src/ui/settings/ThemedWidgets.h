#pragma once

// Small widgets of the settings window that take their colours from the
// theme in force and follow it when the look changes: a symbol tinted in a
// theme colour, and the settings card (the control background in a rounded
// rectangle of radius 10 with a half-point separator outline, 14 of padding).
// Its labels are the shell's ThemedLabel.
//
//   auto* help = new ThemedLabel(text, ThemeColor::tertiaryLabel, TextStyle::caption2);
//   help->setWordWrap(true);
//   auto* card = new SettingsCard;           // lay items out in card->layout()

#include "ui/shell/TarnelTheme.h"
#include "ui/shell/ThemedLabel.h"

#include <QFrame>
#include <QLabel>

#include <optional>

// A font of the theme's family at any pixel size (titles of 18 and 22).
QFont sizedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A symbol of ours at a fixed size, tinted in a theme colour.
class SymbolLabel : public QLabel {
    Q_OBJECT

public:
    SymbolLabel(const QString& symbol, int size, ThemeColor tint, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setTint(ThemeColor tint);
    const QString& symbol() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QString m_symbol;
    int m_size;
    ThemeColor m_tint;
};

// The card of a form section: items in a column, 10 apart, inside 14 of padding.
class SettingsCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr qreal cornerRadius = 10;

    explicit SettingsCard(QWidget* parent = nullptr);

    // Paints the card look into `rect`; shared by every card-shaped surface.
    static void paintCard(QPainter& painter, const QRectF& rect, const TarnelTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followTheme();
};

// A filled dot of a theme colour (status dots, list bullets).
class DotWidget : public QWidget {
    Q_OBJECT

public:
    DotWidget(ThemeColor color, qreal opacity = 1.0, int size = 6, QWidget* parent = nullptr);
    void setColorRole(ThemeColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_color;
    qreal m_opacity;
};
