// The shell's ways of fitting a text into its room: a label that elides one
// line (its whole text kept, and shown in its tool tip as written), and the
// width at which a short sentence wraps into lines of about equal length.

#include "ShownText.h"
#include "ssh/Keychain.h"
#include "ui/shell/BalancedWrap.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/TarnelTheme.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The lines that `text` takes at `width`, as a word-wrapping label lays them out.
QStringList wrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

TEST(ElidedLabel, ElidesWhereItIsDrawnAndKeepsItsTextWhole)
{
    const QString name = QStringLiteral("<b>prod</b> & ") + QString(110, QLatin1Char('x'));
    ElidedLabel label(name, ThemeColor::label, TextStyle::body);
    EXPECT_EQ(label.minimumSizeHint().width(), 0) << "any width will do";
    EXPECT_GT(label.sizeHint().width(), 300) << "it asks for the whole text when there is room";

    label.resize(label.sizeHint().width() + 10, label.sizeHint().height());
    label.show();
    label.grab();
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.shownText(), name);
    EXPECT_TRUE(label.toolTip().isEmpty()) << "nothing to tell while the text is whole";

    for (const Qt::TextElideMode mode : { Qt::ElideRight, Qt::ElideMiddle }) {
        label.setElideMode(mode);
        label.resize(120, label.height());
        label.grab();
        EXPECT_TRUE(label.isElided());
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.shownText()), 120);
        EXPECT_EQ(label.shownText().startsWith(QStringLiteral("<b>")), true);
        EXPECT_EQ(label.shownText().endsWith(QLatin1Char('x')), mode == Qt::ElideMiddle);
        EXPECT_EQ(label.text(), name);
        EXPECT_EQ(shownToolTip(label.toolTip()), name) << "the whole text, markup drawn literally";
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), name);

    // A new text that fits drops the tool tip again.
    label.setText(QStringLiteral("web-1"));
    label.grab();
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(ElidedLabel, GivesWayInALayout)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* name = new ElidedLabel(QString(120, QLatin1Char('n')));
    layout->addWidget(name);
    layout->addStretch();
    EXPECT_LT(row.minimumSizeHint().width(), 40) << "a long name never sets the row's least width";
    row.resize(200, 30);
    row.show();
    row.grab();
    EXPECT_LE(name->width(), 200);
    EXPECT_TRUE(name->isElided());
}

TEST(BalancedWrap, SentencesBreakIntoLinesOfAboutEqualLength)
{
    const QFont caption2 = textFont(TextStyle::caption2);
    struct Case {
        QString text;
        QFont font;
        int room;
    };
    const QList<Case> cases {
        { Keychain::KeychainLocked::text(), caption2, 280 },
        { QStringLiteral("Host key changed — open Edit Server to check it"), caption2, 200 },
        { Keychain::KeychainLocked::text(), textFont(TextStyle::caption), 250 },
        { QStringLiteral("Unable to reach server (12 consecutive failures)"), caption2, 180 },
    };
    for (const Case& c : cases) {
        const std::string context = c.text.toStdString() + " in " + std::to_string(c.room);
        const int width = balancedWrapWidth(c.text, c.font, c.room);
        const int lines = wrappedLineCount(c.text, c.font, c.room);
        ASSERT_GE(lines, 2) << context << ": the case must wrap";
        EXPECT_LE(width, c.room) << context;
        EXPECT_EQ(wrappedLineCount(c.text, c.font, width), lines) << context << ": no more lines";
        EXPECT_GT(wrappedLineCount(c.text, c.font, width - 1), lines) << context << ": the narrowest such width";
        const QStringList shown = wrappedLines(c.text, c.font, width);
        EXPECT_EQ(shown.size(), lines) << context;
        for (const QString& line : shown)
            EXPECT_TRUE(line.contains(QLatin1Char(' '))) << context << ": \"" << line.toStdString() << "\" alone";
    }
}

TEST(BalancedWrap, ATextThatFitsKeepsItsOwnWidth)
{
    const QFont font = textFont(TextStyle::caption2);
    const QString text = QStringLiteral("Unable to reach server");
    const int own = QFontMetrics(font).boundingRect(text).width();
    EXPECT_EQ(wrappedLineCount(text, font, 280), 1);
    EXPECT_LE(balancedWrapWidth(text, font, 280), own + 1);
    EXPECT_GE(balancedWrapWidth(text, font, 280), own - 1);
    // A word wider than the room takes the room: no width gives fewer lines.
    const QString word(200, QLatin1Char('w'));
    EXPECT_LE(balancedWrapWidth(word, font, 100), 100);
    EXPECT_EQ(balancedWrapWidth(QString(), font, 100), 1);
}
