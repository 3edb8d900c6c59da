#pragma once

// A shell snippet the user copies with one click: the text in a small
// monospaced font, selectable, beside a copy button whose symbol turns into
// a check mark for 1.2 s after each press (each press schedules its own
// return, none cancels an earlier one). The text goes to the clipboard as it
// stands, with no line feed added.

#include <QFrame>

class QLabel;
class QToolButton;

class CopyableSnippet : public QFrame {
    Q_OBJECT

public:
    static constexpr int confirmationMilliseconds = 1200;

    // `copyName` is what a screen reader calls the copy button, whose tool
    // tip is "Copy" for every snippet.
    CopyableSnippet(const QString& text, const QString& copyName, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    bool isShowingCopied() const { return m_copied; }
    QToolButton* copyButton() const { return m_button; }

    // The button's action.
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setCopied(bool copied);

    QString m_text;
    QLabel* m_label;
    QToolButton* m_button;
    bool m_copied = false;
};
