/*
 * Compares each change signal with the last settings seen and writes only real differences, while
 * active and if the model persists data.
 */
#include "ui/settings/SettingsSaver.h"

#include "app/AppViewModel.h"

SettingsSaver::SettingsSaver(AppViewModel& model, Writer writer, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_writer(std::move(writer))
    , m_seen(model.settings())
{
    if (!m_writer) {
        // The default writer keeps the model's address, so the model must outlive this object.
        AppViewModel* owner = &model;
        m_writer = [owner](const AppSettings& settings) { owner->persistence().saveSettings(settings); };
    }
    connect(&m_model, &AppViewModel::settingsChanged, this, &SettingsSaver::settingsChanged);
}

void SettingsSaver::setActive(bool active)
{
    if (active && !m_active)
        m_seen = m_model.settings();
    m_active = active;
}

void SettingsSaver::settingsChanged()
{
    if (!m_active)
        return;
    const AppSettings& settings = m_model.settings();
    if (settings == m_seen)
        return;
    // Recorded before the write, so a repeated signal with equal settings writes nothing, even
    // after a failure.
    m_seen = settings;
    if (!m_model.persistsData())
        return;
    try {
        m_writer(settings);
    } catch (...) {
        // Nothing is shown or retried; the next change writes everything again.
    }
}
