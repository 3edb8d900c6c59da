#pragma once

// Makes every change of the application settings permanent at once while the
// settings window is shown: no pane has a save button. One write of the whole
// "settings.json" per distinct change; switching tabs writes nothing, and a
// model that does not persist (test mode) never writes. A failed write is
// dropped: the new value stays in effect and the next change writes the
// whole settings again.

#include "model/AppSettings.h"

#include <QObject>

#include <functional>

class AppViewModel;

class SettingsSaver : public QObject {
    Q_OBJECT

public:
    // Writes the settings; throws on failure. Empty: the model's persistence.
    using Writer = std::function<void(const AppSettings&)>;

    explicit SettingsSaver(AppViewModel& model, Writer writer = {}, QObject* parent = nullptr);

    // Active while the window shows its content. Becoming active takes the
    // current settings as saved (showing the window writes nothing).
    void setActive(bool active);
    bool isActive() const { return m_active; }

private:
    void settingsChanged();

    AppViewModel& m_model;
    Writer m_writer;
    AppSettings m_seen;
    bool m_active = false;
};
