#pragma once

// The Monitoring tab of the editor's advanced card: whether the server is
// monitored, its polling interval, alerts with their six thresholds and two
// timings, and the deployment markers with a checkbox per known image
// repository (unchecked: muted). Sections that are switched off are hidden,
// never cleared: their values are saved as they were.
//
// A stored threshold that is no multiple of 5 (72.5) is shown truncated
// ("72%") and written only when its slider moves; a stored timing that is
// none of the choices leaves its picker empty and stays as it is.

#include "model/AlertThresholds.h"
#include "ui/editor/EditorWidgets.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
struct ServerEditForm;

class MonitoringTab : public QWidget {
    Q_OBJECT

public:
    explicit MonitoringTab(ServerEditForm& form, QWidget* parent = nullptr);

    // The image repositories of the server's stored deployments, sorted.
    void setKnownRepositories(const QStringList& repositories);
    // Follows the form: which sections show.
    void refresh();

    ToggleSwitch* monitorSwitch() const { return m_monitor; }
    ToggleSwitch* alertsSwitch() const { return m_alerts; }
    ToggleSwitch* markersSwitch() const { return m_markers; }
    QLineEdit* intervalField() const { return m_interval; }
    QSlider* thresholdSlider(int index) const { return m_sliders.value(index); }
    QLabel* thresholdValue(int index) const { return m_values.value(index); }
    QComboBox* warmupPicker() const { return m_warmup; }
    QComboBox* recoveryPicker() const { return m_recovery; }

Q_SIGNALS:
    void edited();

private:
    QWidget* thresholdRow(const QString& label, double AlertThresholds::*level);
    QComboBox* timingPicker(qint64 AlertThresholds::*seconds);
    void rebuildRepositories();

    ServerEditForm& m_form;
    QStringList m_repositories;
    ToggleSwitch* m_monitor;
    ToggleSwitch* m_alerts;
    ToggleSwitch* m_markers;
    QLineEdit* m_interval;
    QWidget* m_whileMonitored;
    QWidget* m_alertSections;
    QWidget* m_markerDetails;
    QVBoxLayout* m_markerLayout;
    QList<QSlider*> m_sliders;
    QList<QLabel*> m_values;
    QComboBox* m_warmup = nullptr;
    QComboBox* m_recovery = nullptr;
};
