/*
 * Builds the alert form of one server and ties it to the model in both directions. A change by the
 * user goes from the control's signal to write, which edits a fresh copy of the server and hands
 * it to the model. The model's serversChanged leads to refresh, which sets the controls from the
 * stored server with their signals blocked, so that showing a value never counts as a change. One
 * table of thresholds drives both the building of the sliders and their refresh, and its labels
 * are the keys that join the two.
 */
#include "ui/detail/ServerAlertsPanel.h"

#include "app/AppViewModel.h"
#include "model/AlertTimingOption.h"
#include "model/Numbers.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/shell/ComboBoxAccessible.h"
#include "ui/shell/Panels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct ThresholdField {
    // Row title, object name and hash key in one, read as Latin-1: two rows with the same label
    // would share one entry.
    const char* label;
    // Applied as `thresholds.*field`, to write in the slider's handler and to read in refresh, so
    // a row needs no code of its own.
    double AlertThresholds::*field;
};

const ThresholdField thresholdFields[] = {
    { "CPU Warning", &AlertThresholds::cpuWarning },
    { "CPU Critical", &AlertThresholds::cpuCritical },
    { "Memory Warning", &AlertThresholds::memoryWarning },
    { "Memory Critical", &AlertThresholds::memoryCritical },
    { "Disk Warning", &AlertThresholds::diskWarning },
    { "Disk Critical", &AlertThresholds::diskCritical },
};

DetailLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return new DetailLabel(text, textFont(TextStyle::caption, QFont::DemiBold), ThemeColor::secondaryLabel, parent);
}

DetailLabel* rowLabel(const QString& text, int width, QWidget* parent)
{
    auto* label = new DetailLabel(text, textFont(TextStyle::body), ThemeColor::label, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QComboBox* timingPicker(QWidget* parent)
{
    // Named by its row's title, not by its value.
    ComboBoxAccessible::install();
    auto* picker = new QComboBox(parent);
    // Items go in with the order of alertTimingOptions(), so a picker's index is also an index
    // into that list. The two handlers and refresh rely on it.
    for (const AlertTimingOption& option : alertTimingOptions())
        picker->addItem(option.label, QVariant::fromValue(option.seconds));
    picker->setMaximumWidth(180);
    return picker;
}

} // namespace

ServerAlertsPanel::ServerAlertsPanel(AppViewModel& model, const QUuid& serverId, int labelWidth, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_serverId(serverId)
    , m_content(new QWidget(this))
    , m_switch(new QCheckBox(m_content))
    , m_settings(new QWidget(m_content))
{
    setObjectName(QStringLiteral("serverAlertsPanel"));
    setFixedWidth(420);
    // Everything lies in one content widget: a removed server shows nothing.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    m_switch->setObjectName(QStringLiteral("alertsEnabled"));
    m_switch->setAccessibleName(QStringLiteral("Alerts"));
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(m_switch, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new DetailLabel(QStringLiteral("Alerts"), textFont(TextStyle::body, QFont::Medium), ThemeColor::label, m_content));
    texts->addWidget(new DetailLabel(QStringLiteral("Notify you when usage crosses a threshold below."),
        textFont(TextStyle::caption), ThemeColor::secondaryLabel, m_content));
    header->addLayout(texts);
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(m_settings);

    auto* settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(14);
    settings->addWidget(new Divider(m_settings));
    settings->addWidget(sectionTitle(QStringLiteral("THRESHOLDS"), m_settings));
    for (const ThresholdField& field : thresholdFields) {
        const QString label = QString::fromLatin1(field.label);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        DetailLabel* title = rowLabel(label, labelWidth, m_settings);
        row->addWidget(title);
        auto* slider = new QSlider(Qt::Horizontal, m_settings);
        slider->setObjectName(label);
        // The row's title names the slider to a screen reader.
        title->setBuddy(slider);
        slider->setRange(0, 100);
        slider->setSingleStep(5);
        slider->setPageStep(5);
        slider->setTickInterval(5);
        // The slider takes what the fixed widths leave: 420 less margins of 32, a label of 110,
        // the value's 40 and two gaps of 8 give 222.
        row->addWidget(slider, 1);
        auto* text = new DetailLabel(QString(), monospacedFont(textPixelSize(TextStyle::body)), ThemeColor::secondaryLabel, m_settings);
        text->setFixedWidth(40);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(text);
        settings->addLayout(row);
        m_sliders.insert(label, slider);
        m_sliderTexts.insert(label, text);
        const auto member = field.field;
        connect(slider, &QSlider::valueChanged, this, [this, member](int value) {
            // Steps of 5, as the slider offers them.
            const double stepped = std::round(value / 5.0) * 5.0;
            // A drag can stop on any whole number: 72 is stored as 70 (14.4 rounds to 14), 73 as
            // 75 (14.6 rounds to 15).
            write([member, stepped](Server& s) { s.thresholds.*member = stepped; });
        });
    }
    settings->addWidget(new Divider(m_settings));
    settings->addWidget(sectionTitle(QStringLiteral("ALERT TIMING"), m_settings));
    m_warmup = timingPicker(m_settings);
    m_warmup->setObjectName(QStringLiteral("warmup"));
    m_recovery = timingPicker(m_settings);
    m_recovery->setObjectName(QStringLiteral("recovery"));
    for (auto [label, picker] : { std::pair(QStringLiteral("Warm-up"), m_warmup), std::pair(QStringLiteral("Recovery"), m_recovery) }) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        DetailLabel* title = rowLabel(label, labelWidth, m_settings);
        // Beside the picker, the title names it: on Linux a pop-up is named by
        // its value unless a label does.
        title->setBuddy(picker);
        row->addWidget(title);
        row->addWidget(picker);
        row->addStretch();
        settings->addLayout(row);
    }
    // `activated` comes only from a choice by the user, not from setCurrentIndex.
    connect(m_warmup, &QComboBox::activated, this, [this](int index) {
        const qint64 seconds = alertTimingOptions().value(index).seconds;
        write([seconds](Server& s) { s.thresholds.warmupSeconds = seconds; });
    });
    connect(m_recovery, &QComboBox::activated, this, [this](int index) {
        const qint64 seconds = alertTimingOptions().value(index).seconds;
        write([seconds](Server& s) { s.thresholds.recoverySeconds = seconds; });
    });
    // `toggled` also fires when code sets the box, which is why refresh blocks it.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { write([on](Server& s) { s.alertsEnabled = on; }); });
    connect(&model, &AppViewModel::serversChanged, this, &ServerAlertsPanel::refresh);
    // Fills the form for the first time. It has to come last, since refresh uses every slider and
    // both pickers.
    refresh();
}

void ServerAlertsPanel::write(const Edit& edit)
{
    // Looked up again: a server removed meanwhile takes no write.
    const Server* current = m_model.findServer(m_serverId);
    if (!current)
        return;
    // The edit touches one field of a copy taken now, so the other fields keep the model's present
    // values and not those of an earlier refresh.
    Server changed = *current;
    edit(changed);
    m_model.updateServer(changed);
}

QString ServerAlertsPanel::sliderText(const QString& label) const
{
    // An unknown label finds a null pointer and gives an empty text.
    const DetailLabel* text = m_sliderTexts.value(label);
    return text ? text->text() : QString();
}

void ServerAlertsPanel::refresh()
{
    const Server* server = m_model.findServer(m_serverId);
    // Only the content is hidden for a removed server. The return below leaves the controls with
    // their last values.
    m_content->setVisible(server != nullptr);
    if (!server)
        return;
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(server->alertsEnabled);
    }
    // A popover that takes its content's size shrinks when these are hidden.
    m_settings->setVisible(server->alertsEnabled);
    for (const ThresholdField& field : thresholdFields) {
        const QString label = QString::fromLatin1(field.label);
        const double value = server->thresholds.*field.field;
        QSlider* slider = m_sliders.value(label);
        const QSignalBlocker block(slider);
        // The slider holds whole numbers from 0 to 100, so a stored 120 puts the handle at 100,
        // and a value with no integer form puts it at 0. The text beside it is made from the
        // stored value itself.
        slider->setValue(int(numbers::toInteger(value).value_or(0)));
        m_sliderTexts.value(label)->setTextIfChanged(detail::thresholdValueText(value));
    }
    // These two blockers last to the end of the method and keep the pickers' index signals quiet
    // while the stored timings are shown.
    const QSignalBlocker blockWarmup(m_warmup);
    m_warmup->setCurrentIndex(alertTimingIndex(server->thresholds.warmupSeconds));
    const QSignalBlocker blockRecovery(m_recovery);
    m_recovery->setCurrentIndex(alertTimingIndex(server->thresholds.recoverySeconds));
}
