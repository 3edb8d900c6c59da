/*
 * Builds the monitoring settings of one server and writes each accepted change into the form as it
 * is made, followed by edited(). The sections are nested widgets that refresh() shows or hides by
 * the form's three switches, without touching the values inside them. Initial values are set
 * before the signals are connected, so building the tab changes nothing in the form. The
 * repository checkboxes are the part that is rebuilt later, when setKnownRepositories() brings a
 * different list.
 */
#include "ui/editor/MonitoringTab.h"

#include "model/AlertTimingOption.h"
#include "ui/editor/EditorRules.h"
#include "ui/editor/ServerEditForm.h"
#include "ui/shell/ComboBoxAccessible.h"
#include "ui/shell/FocusOrder.h"
#include "ui/shell/Panels.h"
#include "ui/shell/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QLabel* helpText(const QString& text)
{
    QLabel* label = editor_widgets::text(text, TextStyle::callout, true);
    label->setWordWrap(true);
    label->setContentsMargins(0, 0, 0, 6);
    return label;
}

// Passing the holder to the layout installs it there. The zero margins keep nested columns on the
// same left edge.
QVBoxLayout* column(QWidget* holder, int spacing)
{
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

MonitoringTab::MonitoringTab(ServerEditForm& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_monitor(new ToggleSwitch)
    , m_alerts(new ToggleSwitch)
    , m_markers(new ToggleSwitch)
    , m_interval(new QLineEdit)
    , m_whileMonitored(new QWidget)
    , m_alertSections(new QWidget)
    , m_markerDetails(new QWidget)
{
    setObjectName(QStringLiteral("monitoringTab"));
    using namespace editor_widgets;
    const int labelWidth = editor_rules::advancedLabelWidth;
    m_monitor->setObjectName(QStringLiteral("monitorServer"));
    m_alerts->setObjectName(QStringLiteral("alertsEnabled"));
    m_markers->setObjectName(QStringLiteral("showDeploymentMarkers"));
    m_interval->setObjectName(QStringLiteral("interval"));
    // Set before toggled() is connected below; otherwise each switch that starts on would emit
    // edited() while the tab is still being built.
    m_monitor->setChecked(form.server.isEnabled);
    m_alerts->setChecked(form.server.alertsEnabled);
    m_markers->setChecked(form.server.showDeploymentMarkers);

    QVBoxLayout* layout = column(this, 16);
    layout->addWidget(switchRow(m_monitor, QStringLiteral("Monitor this server"),
        QStringLiteral("When off, Tarnel skips this server — no polling, no charts, no alerts.")));
    layout->addWidget(m_whileMonitored);

    // Everything below the first switch goes into this widget, so turning monitoring off hides the
    // alert and marker sections whatever their own switches say.
    QVBoxLayout* monitored = column(m_whileMonitored, 16);
    QHBoxLayout* intervalRow = row(QStringLiteral("Check every"), labelWidth, m_interval);
    m_interval->setFixedWidth(70);
    m_interval->setText(editor_rules::intervalText(form.server.pollingInterval, QLocale()));
    intervalRow->addWidget(m_interval);
    intervalRow->addWidget(text(QStringLiteral("seconds"), TextStyle::body, true));
    intervalRow->addStretch(1);
    monitored->addLayout(intervalRow);
    monitored->addWidget(new Divider);
    monitored->addWidget(switchRow(m_alerts, QStringLiteral("Alerts"),
        QStringLiteral("Notify you when usage crosses a threshold below.")));
    monitored->addWidget(m_alertSections);

    QVBoxLayout* alerts = column(m_alertSections, 16);
    alerts->addWidget(sectionHeading(QStringLiteral("Thresholds")));
    auto* thresholds = new QWidget;
    QVBoxLayout* thresholdRows = column(thresholds, 10);
    thresholdRows->addWidget(helpText(QStringLiteral("Set the usage levels that trigger alerts. \"Warning\" is the "
                                                     "early heads-up; \"Critical\" means something needs attention now.")));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("CPU Warning"), &AlertThresholds::cpuWarning));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("CPU Critical"), &AlertThresholds::cpuCritical));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("Memory Warning"), &AlertThresholds::memoryWarning));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("Memory Critical"), &AlertThresholds::memoryCritical));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("Disk Warning"), &AlertThresholds::diskWarning));
    thresholdRows->addWidget(thresholdRow(QStringLiteral("Disk Critical"), &AlertThresholds::diskCritical));
    alerts->addWidget(thresholds);
    alerts->addWidget(sectionHeading(QStringLiteral("Alert Timing")));
    auto* timing = new QWidget;
    QVBoxLayout* timingRows = column(timing, 10);
    timingRows->addWidget(helpText(QStringLiteral("Wait this long before firing or clearing an alert. Helps you avoid "
                                                  "being paged for a one-second blip.")));
    m_warmup = timingPicker(&AlertThresholds::warmupSeconds);
    m_warmup->setObjectName(QStringLiteral("warmup"));
    QHBoxLayout* warmupRow = row(QStringLiteral("Warm-up"), labelWidth, m_warmup);
    warmupRow->addWidget(m_warmup);
    warmupRow->addStretch(1);
    timingRows->addLayout(warmupRow);
    m_recovery = timingPicker(&AlertThresholds::recoverySeconds);
    m_recovery->setObjectName(QStringLiteral("recovery"));
    QHBoxLayout* recoveryRow = row(QStringLiteral("Recovery"), labelWidth, m_recovery);
    recoveryRow->addWidget(m_recovery);
    recoveryRow->addStretch(1);
    timingRows->addLayout(recoveryRow);
    alerts->addWidget(timing);

    monitored->addWidget(new Divider);
    monitored->addWidget(sectionHeading(QStringLiteral("Deployment Markers")));
    auto* markers = new QWidget;
    QVBoxLayout* markerRows = column(markers, 10);
    markerRows->addWidget(switchRow(m_markers, QStringLiteral("Show deployment markers"),
        QStringLiteral("Dots under each chart mark when this server's container images changed — works with any "
                       "stack, no labels needed.")));
    markerRows->addWidget(m_markerDetails);
    // Kept as a member because rebuildRepositories() empties and refills this layout.
    m_markerLayout = column(m_markerDetails, 10);
    monitored->addWidget(markers);

    // The form is written first because refresh() takes the visibility from it and not from the
    // switch. The next two handlers keep the same order.
    connect(m_monitor, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.server.isEnabled = on;
        refresh();
        Q_EMIT edited();
    });
    connect(m_alerts, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.server.alertsEnabled = on;
        refresh();
        Q_EMIT edited();
    });
    connect(m_markers, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.server.showDeploymentMarkers = on;
        refresh();
        Q_EMIT edited();
    });
    // Text that does not parse, such as an empty field in the middle of typing, keeps the last
    // stored interval and emits nothing.
    connect(m_interval, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> seconds = editor_rules::parsedInterval(text, QLocale())) {
            m_form.server.pollingInterval = *seconds;
            Q_EMIT edited();
        }
    });
    // Once left, the field shows what is stored: "0.5" becomes 1, text that is
    // no number the previous value.
    connect(m_interval, &QLineEdit::editingFinished, this, [this] {
        m_interval->setText(editor_rules::intervalText(m_form.server.pollingInterval, QLocale()));
    });
    // Needs m_markerLayout, so it runs after the sections are built; refresh() then sets the
    // visibility that matches the form.
    rebuildRepositories();
    refresh();
}

// `level` is a pointer to member, so one method serves all six thresholds:
// &AlertThresholds::cpuWarning makes the row read and write that field of the form's thresholds.
QWidget* MonitoringTab::thresholdRow(const QString& label, double AlertThresholds::*level)
{
    auto* holder = new QWidget;
    auto* slider = new QSlider(Qt::Horizontal);
    QHBoxLayout* layout = editor_widgets::row(label, editor_rules::advancedLabelWidth, slider);
    holder->setLayout(layout);
    slider->setObjectName(QStringLiteral("threshold"));
    slider->setAccessibleName(label);
    slider->setRange(0, 100);
    slider->setSingleStep(5);
    slider->setPageStep(5);
    slider->setTickInterval(5);
    // The slider gets a whole position, while the text beside it is made from the stored level
    // itself. Neither is written back here, so a level that is no multiple of 5 stays as stored
    // until the slider is moved.
    slider->setValue(editor_rules::thresholdSliderPosition(m_form.server.thresholds.*level));
    QLabel* value = editor_widgets::text(editor_rules::thresholdText(m_form.server.thresholds.*level), TextStyle::body, true);
    value->setFont(monospacedFont(textPixelSize(TextStyle::body)));
    value->setFixedWidth(40);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    m_sliders.append(slider);
    m_values.append(value);

    // Only a moved slider writes its level, always a multiple of 5.
    connect(slider, &QSlider::valueChanged, this, [this, slider, value, level](int position) {
        const double snapped = editor_rules::snappedThreshold(position);
        if (int(snapped) != position) {
            // Without the blocker, setValue() would run this handler again from within itself and
            // edited() would be emitted twice for one move.
            const QSignalBlocker blocker(slider);
            slider->setValue(int(snapped));
        }
        m_form.server.thresholds.*level = snapped;
        value->setText(editor_rules::thresholdText(snapped));
        Q_EMIT edited();
    });
    return holder;
}

// Each item carries its seconds as data, so the handler stores the number and never reads the
// label. Like thresholdRow(), it takes a pointer to member, here for the warm-up or the recovery
// time.
QComboBox* MonitoringTab::timingPicker(qint64 AlertThresholds::*seconds)
{
    // Named by its row's label, not by its value.
    ComboBoxAccessible::install();
    auto* picker = new QComboBox;
    picker->setMaximumWidth(180);
    picker->setMinimumWidth(140);
    for (const AlertTimingOption& option : alertTimingOptions())
        picker->addItem(option.label, option.seconds);
    // The index counts in the order of alertTimingOptions(), so the items must be added in that
    // order and not sorted.
    picker->setCurrentIndex(alertTimingIndex(m_form.server.thresholds.*seconds));
    // activated() reports the user's picks and not setCurrentIndex(), so code that sets the picker
    // does not change the form.
    connect(picker, &QComboBox::activated, this, [this, picker, seconds](int index) {
        m_form.server.thresholds.*seconds = picker->itemData(index).toLongLong();
        Q_EMIT edited();
    });
    return picker;
}

void MonitoringTab::setKnownRepositories(const QStringList& repositories)
{
    // An unchanged list keeps the existing boxes, and with them the keyboard focus. The comparison
    // includes the order, so the same names in another order do rebuild.
    if (repositories == m_repositories)
        return;
    m_repositories = repositories;
    rebuildRepositories();
}

// Replaces the help text and all boxes. The old widgets are deleted at once, so this must not be
// reached from a box's own toggled() signal, for instance through a listener to edited().
void MonitoringTab::rebuildRepositories()
{
    // takeAt() hands over the layout item, which does not own its widget, so both are deleted. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_markerLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without repositories there is just the explanation, and no box to put into the focus order.
    if (m_repositories.isEmpty()) {
        m_markerLayout->addWidget(helpText(QStringLiteral("No deploys recorded yet. Markers appear automatically once "
                                                          "Tarnel detects an image change.")));
        return;
    }
    m_markerLayout->addWidget(helpText(QStringLiteral("Uncheck a repository to hide its dots. Events stay in history — "
                                                      "re-enable any time.")));
    const QFont font = monospacedFont(textPixelSize(TextStyle::caption));
    for (const QString& repository : std::as_const(m_repositories)) {
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("repository"));
        box->setFont(font);
        // Names wider than 380 pixels lose their middle, so the start and the end stay readable.
        // The tooltip, the accessible name and the muted set use the full name, so two names that
        // look alike when shortened remain distinct.
        box->setText(plain_text::buttonText(QFontMetrics(font).elidedText(repository, Qt::ElideMiddle, 380)));
        box->setToolTip(plain_text::toolTip(repository));
        box->setAccessibleName(repository);
        // The form stores the hidden repositories, so the box is the inverse: a repository that
        // was never muted starts checked.
        box->setChecked(!m_form.server.mutedDeploymentRepos.contains(repository));
        // `repository` is captured by value because the handler outlives the loop, and
        // m_repositories may be replaced later.
        connect(box, &QCheckBox::toggled, this, [this, repository](bool shown) {
            if (shown)
                m_form.server.mutedDeploymentRepos.remove(repository);
            else
                m_form.server.mutedDeploymentRepos.insert(repository);
            Q_EMIT edited();
        });
        m_markerLayout->addWidget(box);
    }
    // The boxes come after the dialog's last control otherwise.
    focus_order::followPage(this);
}

// Sets visibility alone, so it may be called at any time after construction. The inner sections
// get their state even while the outer one is hidden, and show correctly when monitoring is
// switched on again.
void MonitoringTab::refresh()
{
    m_whileMonitored->setVisible(m_form.server.isEnabled);
    m_alertSections->setVisible(m_form.server.alertsEnabled);
    m_markerDetails->setVisible(m_form.server.showDeploymentMarkers);
}
