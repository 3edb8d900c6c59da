#pragma once

// A row of segments of which exactly one is selected, drawn as one rounded
// control: the selected segment filled in the accent colour with white text.
// Choosing the selected segment again changes nothing. Screen readers read
// it as a group of radio buttons (ChoiceRowAccessible) named by the
// control's accessible name, which the owner sets.
//
//   auto* control = new SegmentedControl({ "System", "Light", "Dark", "Midnight" });
//   connect(control, &SegmentedControl::chosen, this, [](int index) { ... });
//   control->setSelected(2);   // follows the model without emitting

#include "ui/shell/ChoiceRow.h"

#include <QStringList>
#include <QWidget>

class SegmentedControl : public QWidget, public ChoiceRow {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int selected() const { return m_selected; }
    void setSelected(int index);
    const QStringList& titles() const { return m_titles; }
    // The rectangle of a segment, for clicks and tests.
    QRect segmentRect(int index) const;
    // Selects the segment as the user does (a click, an arrow key, a screen
    // reader's "Press"), reporting it through chosen().
    void choose(int index);

    // The segments' names for a screen reader, when they must say more than
    // their titles ("Jump host: Password"); none: the titles.
    void setChoiceNames(const QStringList& names) { m_choiceNames = names; }

    QStringList choiceTitles() const override { return m_titles; }
    QString choiceName(int index) const override
    {
        return index < m_choiceNames.size() ? m_choiceNames.at(index) : m_titles.value(index);
    }
    int chosenIndex() const override { return m_selected; }
    QRect choiceRect(int index) const override { return segmentRect(index); }
    void chooseByUser(int index) override { choose(index); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user chose another segment.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void select(int index);

    QStringList m_titles;
    QStringList m_choiceNames;
    int m_selected = 0;
};
