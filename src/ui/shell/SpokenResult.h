#pragma once

// A result or an error that shows up where the user is, without taking the
// focus (a connection test's "Connected.", a refused sudo password, an export
// that failed), told to a screen reader the two ways Qt's AT-SPI bridge
// passes on (it drops QAccessible::Alert):
// - the element that shows it reads as an alert, and is announced as shown
//   each time a result appears in it (also when it was visible already);
// - once the focus has settled (a busy spell gives it back after the result
//   is set), the control that has the focus in that window carries the result
//   as its accessible description, which the reader speaks, until the result
//   goes; the control then gets its own description back.
//
//   new SpokenResult(m_error);                // as the label is made
//   m_error->setText(text); m_error->show();
//   SpokenResult::sayIn(m_error, text);       // {} as it goes
//
// Saying the text already said does nothing: an action that may end in the
// same result again says {} as it starts.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class SpokenResult : public QObject {
    Q_OBJECT

public:
    // `shown`: the element that shows the result; owns this object.
    explicit SpokenResult(QWidget* shown);
    ~SpokenResult() override;

    void say(const QString& text);
    // What the element shows already as a view is built (a result kept from
    // before): taken as said, without telling it again.
    void sayQuietly(const QString& text);
    // The result of the element `shown`, made one if it was not yet.
    static void sayIn(QWidget* shown, const QString& text);
    static SpokenResult* of(const QWidget* shown);
    const QString& text() const { return m_text; }
    // The control that carries the result now, if any.
    QWidget* describedControl() const { return m_described; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle();
    void release();

    QWidget* m_shown;
    QPointer<QWidget> m_described;
    QString m_describedText;
    QString m_text;
    bool m_settling = false;
    bool m_shownByQt = false; // Qt announced the element as shown since the last result
};
