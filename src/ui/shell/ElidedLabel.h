#pragma once

// A themed label of one line that gives up width by eliding its text where it
// is drawn, so that a long name never widens the page it sits in. The text
// itself is kept whole: text() and the accessible name are the whole text,
// and while it is cut the tool tip shows it whole, as written.
//
//   auto* name = new ElidedLabel(server.name, ThemeColor::label, TextStyle::body);
//   address->setElideMode(Qt::ElideMiddle); // keeps "user@" and ":port"
//
// A text that fits is drawn as a plain QLabel draws it (selection included).

#include "ui/shell/ThemedLabel.h"

class ElidedLabel : public ThemedLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), ThemeColor color = ThemeColor::label,
        std::optional<TextStyle> style = std::nullopt, QWidget* parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as drawn at the label's width now.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }
    // Any width will do: the text is elided to fit.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followWidth();
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
