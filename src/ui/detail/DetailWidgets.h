#pragma once

// Small building blocks of the detail view's sections, each drawn only in
// colours of the theme's table, so that a change of look repaints them right:
//   - DetailLabel: a QLabel in a text style and a theme colour;
//   - MiddleElidedLabel: one line in a font and a theme colour that gives up
//     width by eliding its middle when drawn, its text kept whole;
//   - SymbolView: one of the bundled symbols in a theme colour;
//   - SymbolBadge: such a symbol centred on a faint circle of its colour;
//   - InfoItem: a small label over a selectable value ("Uptime" / "up 3 days").

#include "ui/shell/ElidedLabel.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/ThemedLabel.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

class DetailLabel : public ThemedLabel {
    Q_OBJECT

public:
    DetailLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);
    void setColor(ThemeColor color) { setColorRole(color); }
    ThemeColor color() const { return colorRole(); }
};

class MiddleElidedLabel : public ElidedLabel {
    Q_OBJECT

public:
    MiddleElidedLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);
};

class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& symbol, int size, ThemeColor color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setColor(ThemeColor color);
    QString symbol() const { return m_symbol; }
    ThemeColor color() const { return m_color; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    ThemeColor m_color;
};

class SymbolBadge : public SymbolView {
    Q_OBJECT

public:
    SymbolBadge(const QString& symbol, int diameter, int symbolSize, ThemeColor color, qreal fillOpacity,
        QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_symbolSize;
    qreal m_fillOpacity;
};

class InfoItem : public QWidget {
    Q_OBJECT

public:
    InfoItem(const QString& label, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString label() const;
    QString value() const;

private:
    DetailLabel* m_label;
    DetailLabel* m_value;
};

// A borderless tool button showing a bundled symbol in a theme colour.
class SymbolButton : public QToolButton {
    Q_OBJECT

public:
    SymbolButton(const QString& symbol, int size, ThemeColor color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, ThemeColor color);
    QString symbol() const { return m_symbol; }
    ThemeColor color() const { return m_color; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcon();
    QString m_symbol;
    ThemeColor m_color;
};
