#pragma once

// The building blocks of the server editor's form: the section card, the
// on/off switch, a pop-up that lists its
// items afresh when it opens, the text field, and the label helpers of its
// rows (a label column of fixed width, captions indented to the fields,
// upper-case section headings). Colours come from the theme in force.

#include "ui/shell/TarnelTheme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// A card of the form: content padded 14 on every edge over a rounded
// rectangle (radius 10) in the theme's chart surface colour, or, outlined,
// with a red 1-point edge and nothing behind. Text fields on a filled card
// take the window colour in the dark looks, where the control colour is the
// card's own and a field would not show.
class SectionCard : public QWidget {
    Q_OBJECT

public:
    enum class Style { filled, outlinedRed };
    explicit SectionCard(Style style = Style::filled, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    static constexpr int padding = 14;
    static constexpr qreal cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFieldColor();
    Style m_style;
};

// A switch: a pill in the accent colour when on, the separator colour when off.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Room on each side of the track, where the focus ring goes.
    static constexpr int focusRoom = 3;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pop-up that asks for its items to be listed again each time it opens.
class ListingComboBox : public QComboBox {
public:
    std::function<void()> beforePopup;

    void showPopup() override;
};

namespace editor_widgets {

// A left-aligned text field with an object name (tests and accessibility
// find it by it) and an optional placeholder.
QLineEdit* lineField(const QString& objectName, const QString& placeholder = QString());
// A text in a named style, in the label colour or the secondary one.
QLabel* text(const QString& text, TextStyle style, bool secondary = false, std::optional<QFont::Weight> weight = std::nullopt);
// The width of a label column: its widest label, at least `minimum`.
int labelColumnWidth(const QStringList& labels, int minimum = 0);
// The first item of a form row: right-aligned in a column of `width`.
QLabel* rowLabel(const QString& text, int width);
// A row: its label, then the items the caller adds, 8 apart. The label is the
// buddy of `field` (which the caller adds to the row), whose name it gives to
// a screen reader: `spokenName` when given (the label still shows `label`).
QHBoxLayout* row(const QString& label, int labelWidth, QWidget* field, const QString& spokenName = QString());
// Names `field` through `label` (its buddy, which must sit beside it: on
// Linux a combo box is named by its value unless such a label names it),
// with `spokenName` for both when given.
void nameThrough(QLabel* label, QWidget* field, const QString& spokenName = QString());
// A wrapping caption indented by the label column and the row spacing.
QWidget* captionRow(const QString& caption, int labelWidth);
// "Alert Timing" shown as ALERT TIMING, semibold, letter spacing 0.6.
QLabel* sectionHeading(const QString& heading);
// A switch with a medium title and a wrapping caption beside it.
QWidget* switchRow(ToggleSwitch* toggle, const QString& title, const QString& caption);
// Gives the widget's text a colour of the theme table; applyThemeColors sets
// it again for every such widget under a root when the look changes.
void setTextColor(QWidget* widget, ThemeColor color);
void applyThemeColors(QWidget* root);

} // namespace editor_widgets
