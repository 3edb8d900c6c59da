#pragma once

// The settings window's Updates pane, built like every other pane: the
// header with the symbol, "Updates" and "Keep Tarnel up to date over the
// air.", then the form (UpdatesPaneBody) when there is an updater, or a line
// saying that this copy has no update feed (test mode, or a build without a
// feed).

#include "ui/settings/SettingsScaffold.h"

class QLabel;
class Updater;
class UpdatesPaneBody;

class UpdatesPane : public SettingsPane {
    Q_OBJECT

public:
    explicit UpdatesPane(Updater* updater, QWidget* parent = nullptr);

    UpdatesPaneBody* body() const { return m_body; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    QLabel* title() const { return header()->title(); }

private:
    UpdatesPaneBody* m_body = nullptr;
    QLabel* m_unavailable = nullptr;
};
