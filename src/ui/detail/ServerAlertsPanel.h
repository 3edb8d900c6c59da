#pragma once

// A server's alert settings, shown from the detail toolbar in a popup: the
// alerts switch, then (while alerts are on) six thresholds in steps of 5 and
// the warm-up and recovery timings. Each change the user makes is written to
// the model at once as a changed copy of the server; the panel keeps no copy
// of its own and follows the model's server list. Setting the controls from
// the model never writes back: a stored 72.5 shows 72 and stays 72.5, and a
// timing that is none of the choices leaves its picker without a selection.

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>

class AppViewModel;
class QCheckBox;
class QComboBox;
class QSlider;
class DetailLabel;
struct Server;

class ServerAlertsPanel : public QWidget {
    Q_OBJECT

public:
    ServerAlertsPanel(AppViewModel& model, const QUuid& serverId, int labelWidth = 110, QWidget* parent = nullptr);

    // Follows the model (called on every change of the server list).
    void refresh();

    QCheckBox* alertsSwitch() const { return m_switch; }
    QSlider* slider(const QString& label) const { return m_sliders.value(label); }
    QString sliderText(const QString& label) const;
    QComboBox* warmup() const { return m_warmup; }
    QComboBox* recovery() const { return m_recovery; }
    QWidget* settings() const { return m_settings; }

private:
    using Edit = std::function<void(Server&)>;
    void write(const Edit& edit);
    AppViewModel& m_model;
    QUuid m_serverId;
    QWidget* m_content;
    QCheckBox* m_switch;
    QWidget* m_settings;
    QHash<QString, QSlider*> m_sliders;
    QHash<QString, DetailLabel*> m_sliderTexts;
    QComboBox* m_warmup;
    QComboBox* m_recovery;
};
