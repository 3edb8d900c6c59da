#pragma once

// A label in one of the theme's text colours that follows the look, showing
// its text as written (never as markup).
//
//   auto* help = new ThemedLabel(text, ThemeColor::tertiaryLabel, TextStyle::caption2);
//   help->setWordWrap(true);

#include "ui/shell/TarnelTheme.h"

#include <QLabel>

#include <optional>

class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ThemedLabel(const QString& text = QString(), ThemeColor color = ThemeColor::label,
        std::optional<TextStyle> style = std::nullopt, QWidget* parent = nullptr);

    void setColorRole(ThemeColor color);
    ThemeColor colorRole() const { return m_color; }
    // Sets the text only when it differs (no relayout otherwise).
    void setTextIfChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    ThemeColor m_color;
};
