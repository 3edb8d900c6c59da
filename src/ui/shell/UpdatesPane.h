#pragma once

// The settings window's Updates pane: a header with the symbol, "Updates"
// and "Keep Tarnel up to date over the air.", then the form
// (UpdatesPaneBody) when there is an updater, or "Update controller
// unavailable." when there is none (test mode, or a build without a feed).

#include <QWidget>

class QLabel;
class Updater;
class UpdatesPaneBody;

class UpdatesPane : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesPane(Updater* updater, QWidget* parent = nullptr);

    UpdatesPaneBody* body() const { return m_body; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    QLabel* title() const { return m_title; }

private:
    void applyColors();

    UpdatesPaneBody* m_body = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_subtitle;
};
