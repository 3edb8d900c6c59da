#pragma once

// The result of the last connection test, between the form and the footer:
// nothing; "Connected." in green; an error in red on a light red panel,
// selectable, as tall as its text at the width it is given and scrolling
// beyond 70 points; or a changed host key on a light orange panel, naming the
// endpoint whose key changed, with "Trust new key". A screen reader hears
// each result as it appears (SpokenResult).

#include "ui/editor/TestOutcome.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class SpokenResult;

class OutcomeArea : public QWidget {
    Q_OBJECT

public:
    explicit OutcomeArea(QWidget* parent = nullptr);

    void setOutcome(const TestOutcome& outcome);
    const TestOutcome& outcome() const { return m_outcome; }
    void setTrustEnabled(bool enabled);
    // What a screen reader is told of the outcome: empty for none.
    QString spokenText() const;

    QWidget* panel() const { return m_panel; }
    QLabel* successLabel() const { return m_successText; }
    QLabel* errorLabel() const { return m_errorText; }
    QLabel* hostKeyTitle() const { return m_hostKeyTitle; }
    QPushButton* trustButton() const { return m_trust; }

Q_SIGNALS:
    void trustRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int maxErrorHeight = 70;

    void applyTheme();
    void fitErrorHeight();

    TestOutcome m_outcome;
    QWidget* m_panel;
    QWidget* m_successRow;
    QWidget* m_errorRow;
    QWidget* m_hostKeyRow;
    QLabel* m_successIcon;
    QLabel* m_successText;
    QLabel* m_errorIcon;
    QLabel* m_errorText;
    QScrollArea* m_errorScroll;
    QLabel* m_hostKeyIcon;
    QLabel* m_hostKeyTitle;
    QLabel* m_hostKeyText;
    QPushButton* m_trust;
    SpokenResult* m_spoken = nullptr;
};
