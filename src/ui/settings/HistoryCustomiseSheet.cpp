/*
 * Builds a window-modal dialog that edits its own copy of a retention policy. A choice in a picker
 * goes through choosePeriod, which replaces the copy with an adjusted one, and showPolicy then
 * rewrites the pickers, space texts, totals, timeline and share bar from it, so m_policy is the
 * one source for what is on screen. The buttons end in accept or reject, which both pass through
 * answer; that emits the result once and leaves the dialog open for the receiver to hide and
 * delete.
 */
#include "ui/settings/HistoryCustomiseSheet.h"

#include "ui/settings/HistoryText.h"
#include "ui/settings/HistoryTimelineView.h"
#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/Panels.h"
#include "ui/shell/SteadyScrollArea.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// The levels' shares of the estimate, side by side.
class ShareBar : public QWidget {
public:
    ShareBar()
    {
        setFixedHeight(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // update() only schedules a repaint, so several changes within one event are painted once.
    void setPolicy(const RetentionPolicy& policy)
    {
        m_policy = policy;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The levels are painted as plain rectangles; the clip gives the bar as a whole its
        // rounded outer corners.
        painter.setClipPath(roundedShape(QRectF(rect()), 2));
        // Worked out from the current width on each paint, so the bar follows a resize without
        // keeping any geometry.
        const auto widths = historyShareWidths(m_policy, width());
        double x = 0;
        // The parts sit end to end: widths of 100, 60, 30 and 10 start at 0, 100, 160 and 190.
        for (int level = 0; level < 4; ++level) {
            paintHistoryPattern(painter, QRectF(x, 0, widths[size_t(level)], height()), level, TarnelThemeRoot::current());
            x += widths[size_t(level)];
        }
    }

private:
    RetentionPolicy m_policy;
};

namespace {

// Shared by the "Keep until" heading and the pickers, which keeps that column aligned.
constexpr int pickerWidth = 124;

// The space column fits its widest text, the daily level kept forever.
int spaceWidth()
{
    // Measured with the 12 pixel font of the rows' space texts; another size there must be changed
    // here too. The smaller heading takes the same width.
    return QFontMetrics(sizedFont(12)).horizontalAdvance(QStringLiteral("999 MB a year")) + 2;
}

// The label has no parent yet; the layout it is added to provides one, and with it the owner that
// deletes it.
ThemedLabel* secondary(const QString& text, int pixelSize)
{
    auto* label = new ThemedLabel(text, ThemeColor::secondaryLabel);
    label->setFont(sizedFont(pixelSize));
    return label;
}

} // namespace

// Builds the sheet from top to bottom and fills in the values at the end. The widgets made in the
// initialiser list start without a parent and get one, and so an owner, when their layouts are
// attached.
HistoryCustomiseSheet::HistoryCustomiseSheet(const RetentionPolicy& policy, QWidget* parent)
    : QDialog(parent)
    , m_policy(policy)
    , m_timeline(new HistoryTimelineView(true))
    , m_total(new ThemedLabel(QString(), ThemeColor::label))
    , m_yearly(new ThemedLabel(QString(), ThemeColor::secondaryLabel))
    , m_shares(new ShareBar)
    , m_done(new QPushButton(QStringLiteral("Done")))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("historyCustomiseSheet"));
    setWindowTitle(QStringLiteral("Customise History"));
    setWindowModality(Qt::WindowModal);
    // The size is fixed, so content that does not fit scrolls while the footer with the buttons
    // stays in view.
    setFixedSize(580, 510);
    setFont(sizedFont(13));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new ThemedLabel(QStringLiteral("Customise History"), ThemeColor::label);
    title->setFont(sizedFont(20, QFont::DemiBold));
    auto* intro = new ThemedLabel(
        QStringLiteral("Recent data stays in full detail. As it ages, Tarnel averages it into larger steps."),
        ThemeColor::secondaryLabel);
    intro->setWordWrap(true);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(title);
    header->addWidget(intro);
    column->addLayout(header);

    auto* timelineCard = new SettingsCard;
    timelineCard->layout()->addWidget(m_timeline);
    column->addWidget(timelineCard);

    // The level table: a header row lined up with the columns of the card below.
    auto* heads = new QHBoxLayout;
    heads->setContentsMargins(14, 0, 14, 8);
    heads->setSpacing(10);
    auto* detail = secondary(QStringLiteral("Detail"), 11);
    // The swatch's width of 22 plus the row spacing of 10, so the heading starts where the level
    // names below it do.
    detail->setContentsMargins(32, 0, 0, 0);
    auto* space = secondary(QStringLiteral("Space"), 11);
    space->setFixedWidth(spaceWidth());
    space->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* keep = secondary(QStringLiteral("Keep until"), 11);
    keep->setFixedWidth(pickerWidth);
    heads->addWidget(detail);
    heads->addStretch(1);
    heads->addWidget(space);
    heads->addWidget(keep);
    auto* table = new QVBoxLayout;
    // No spacing of its own: the gap between headings and card is the 8 pixel bottom margin set on
    // the heading row.
    table->setSpacing(0);
    table->addLayout(heads);

    auto* card = new SettingsCard;
    card->layout()->setSpacing(0);
    for (int level = 0; level < 4; ++level) {
        if (level > 0)
            card->layout()->addWidget(new Divider);
        auto* row = new QWidget;
        row->setMinimumHeight(46);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new HistoryPatternSwatch(level, QSize(22, 12)), 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(new ThemedLabel(historyLevelName(level), ThemeColor::label));
        if (level == 0)
            names->addWidget(secondary(QStringLiteral("Raw samples"), 11));
        line->addLayout(names);
        line->addStretch(1);
        auto* spaceText = secondary(QString(), 12);
        spaceText->setObjectName(QStringLiteral("historySpace%1").arg(level));
        spaceText->setFixedWidth(spaceWidth());
        spaceText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Kept by level so that showPolicy can rewrite the text; the label is created empty.
        m_spaces[size_t(level)] = spaceText;
        line->addWidget(spaceText);
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("historyPeriod%1").arg(level));
        picker->setAccessibleName(historyLevelName(level));
        picker->setFixedWidth(pickerWidth);
        // Each item carries its days as a qint64, the type showPolicy searches for; the label is
        // only for display.
        for (const qint64 days : RetentionPolicy::periodOptions(level))
            picker->addItem(historyPeriodOptionLabel(days), QVariant::fromValue(days));
        // activated reports the user's choices and not setCurrentIndex, so showPolicy can move the
        // pickers without calling back into choosePeriod. currentIndexChanged would loop here.
        connect(picker, &QComboBox::activated, this, [this, picker, level](int index) {
            choosePeriod(level, picker->itemData(index).toLongLong());
        });
        m_pickers[size_t(level)] = picker;
        line->addWidget(picker);
        card->layout()->addWidget(row);
    }
    card->layout()->addWidget(new Divider);
    auto* totals = new QWidget;
    auto* totalRow = new QHBoxLayout(totals);
    totalRow->setContentsMargins(0, 12, 0, 8);
    totalRow->addWidget(new ThemedLabel(QStringLiteral("Total per server"), ThemeColor::label));
    totalRow->addStretch(1);
    m_total->setObjectName(QStringLiteral("historyTotal"));
    m_total->setFont(sizedFont(13, QFont::DemiBold));
    m_yearly->setObjectName(QStringLiteral("historyYearlyGrowth"));
    totalRow->addWidget(m_total);
    totalRow->addWidget(m_yearly);
    card->layout()->addWidget(totals);
    card->layout()->addWidget(m_shares);
    table->addWidget(card);
    column->addLayout(table);

    auto* footnote = secondary(QStringLiteral("Averages keep each period’s highest and lowest reading, so short spikes "
                                              "still show in older charts. Each level lasts longer than the one above "
                                              "it, so changing one can move the others."),
        12);
    footnote->setWordWrap(true);
    column->addWidget(footnote);
    column->addSpacing(1);

    auto* scroll = new SteadyScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // setWidget switches the content's background filling on, so both are switched off after it;
    // done earlier, the content's setting would be lost.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    m_done->setObjectName(QStringLiteral("historyCustomiseDone"));
    m_done->setDefault(true);
    setButtonProminent(m_done);
    m_cancel->setObjectName(QStringLiteral("historyCustomiseCancel"));
    // accept and reject are virtual, so these connections reach the overrides below, not QDialog's
    // own closing behaviour.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    // Set here: a nested layout takes the spacing of the one it sits in, none.
    footer->setSpacing(12);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_done);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    outer->addWidget(new Divider);
    outer->addLayout(footer);
    // Called last, when the widgets have their parents: showing a label without a parent would
    // open it as a window of its own.
    showPolicy();
    // The sheet opens on the first period to choose.
    m_pickers[0]->setFocus(Qt::OtherFocusReason);
}

// Adjusting one level can change others, so the whole sheet is refreshed, not just the picker that
// was used.
void HistoryCustomiseSheet::choosePeriod(int level, qint64 days)
{
    m_policy = m_policy.adjustingPeriods(level, days);
    showPolicy();
}

void HistoryCustomiseSheet::showPolicy()
{
    const auto days = m_policy.levelDays();
    for (int level = 0; level < 4; ++level) {
        QComboBox* picker = m_pickers[size_t(level)];
        // A period that is not among the choices leaves the picker without a selection.
        picker->setCurrentIndex(picker->findData(QVariant::fromValue(days[size_t(level)])));
        m_spaces[size_t(level)]->setText(historyLevelSpaceText(m_policy, level));
    }
    m_total->setText(historyTotalText(m_policy));
    const std::optional<QString> yearly = historyYearlyGrowthText(m_policy);
    // The label is hidden, not just emptied, so it leaves no gap beside the total when there is no
    // yearly growth to show.
    m_yearly->setVisible(yearly.has_value());
    m_yearly->setText(yearly.value_or(QString()));
    m_timeline->setPolicy(m_policy);
    m_shares->setPolicy(m_policy);
}

// Does not call QDialog::accept, so the dialog neither hides nor emits accepted or finished; the
// receiver of chosen closes it.
void HistoryCustomiseSheet::accept()
{
    answer(m_policy);
}

// QDialog also calls this for Escape and the window's close button, so those count as Cancel.
void HistoryCustomiseSheet::reject()
{
    answer(std::nullopt);
}

void HistoryCustomiseSheet::answer(std::optional<RetentionPolicy> policy)
{
    // exchange returns the old value while setting the flag: the first call sees false and emits,
    // a second, such as from a quick double press, sees true and stops. The flag is not reset, so
    // a sheet serves for one answer and the opener creates a new one each time.
    if (std::exchange(m_answered, true))
        return;
    Q_EMIT chosen(policy);
}
