// The shell's ways of fitting a text into its room: a label that elides one
// line (its whole text kept, and shown in its tool tip as written), the
// width at which a short sentence wraps into lines of about equal length,
// and long words that break anywhere, so that a message box with a long
// name wraps it rather than growing past its window.

#include "ShownText.h"
#include "WrappedLines.h"
#include "ssh/Keychain.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/MessageBoxLook.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TextWrapping.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Lays out real widgets and fonts and checks relations between measured widths and line counts,
// seldom exact pixels, as those depend on the font. A label elides while painting, so its tests
// call grab before they read the shown text or the tool tip. Long words get zero-width spaces as
// break points; this helper takes them out again so that the result can be compared with the text
// put in.
QString withoutBreaks(QString text)
{
    return text.remove(QChar(0x200B));
}

} // namespace

TEST(ElidedLabel, ElidesWhereItIsDrawnAndKeepsItsTextWhole)
{
    // Markup and an ampersand at the front show up if the label reads its text as rich text or as
    // a shortcut.
    const QString name = QStringLiteral("<b>prod</b> & ") + QString(110, QLatin1Char('x'));
    ElidedLabel label(name, ThemeColor::label, TextStyle::body);
    EXPECT_EQ(label.minimumSizeHint().width(), 0) << "any width will do";
    EXPECT_GT(label.sizeHint().width(), 300) << "it asks for the whole text when there is room";

    label.resize(label.sizeHint().width() + 10, label.sizeHint().height());
    label.show();
    // Painting decides whether the text is cut; resizing alone does not make the results below
    // current.
    label.grab();
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.shownText(), name);
    EXPECT_TRUE(label.toolTip().isEmpty()) << "nothing to tell while the text is whole";

    // Both modes keep the start. Cutting on the right loses the last x, cutting in the middle
    // keeps it, so the second pass at the same 120 pixels shows that the new mode took effect.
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
    // Needs its own paint, since the elided state still belongs to the old name.
    label.grab();
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(ElidedLabel, GivesWayInALayout)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // The layout hands the label to row as a child, so row deletes it.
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

// The balanced width must keep the line count of the full room and be the smallest that does. If
// the room gives 2 lines, the width gives 2 and one pixel less gives more.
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
        // A text on one line would have nothing to balance, so a font that makes a case fit stops
        // the test here.
        ASSERT_GE(lines, 2) << context << ": the case must wrap";
        EXPECT_LE(width, c.room) << context;
        EXPECT_EQ(wrappedLineCount(c.text, c.font, width), lines) << context << ": no more lines";
        EXPECT_GT(wrappedLineCount(c.text, c.font, width - 1), lines) << context << ": the narrowest such width";
        const QStringList shown = wrappedLines(c.text, c.font, width);
        EXPECT_EQ(shown.size(), lines) << context;
        EXPECT_TRUE(noWordAlone(shown)) << context << ": " << shown.join(QLatin1Char('|')).toStdString();
    }
}

TEST(BalancedWrap, ATextThatFitsKeepsItsOwnWidth)
{
    const QFont font = textFont(TextStyle::caption2);
    const QString text = QStringLiteral("Unable to reach server");
    // The two ways of measuring may round differently, hence the pixel of leeway on both sides
    // below.
    const int own = QFontMetrics(font).boundingRect(text).width();
    EXPECT_EQ(wrappedLineCount(text, font, 280), 1);
    EXPECT_LE(balancedWrapWidth(text, font, 280), own + 1);
    EXPECT_GE(balancedWrapWidth(text, font, 280), own - 1);
    // A word wider than the room takes the room: no width gives fewer lines.
    const QString word(200, QLatin1Char('w'));
    EXPECT_LE(balancedWrapWidth(word, font, 100), 100);
    // An empty text gives 1, not 0.
    EXPECT_EQ(balancedWrapWidth(QString(), font, 100), 1);
}

TEST(LongWords, OnlyWordsWiderThanTheRoomBreakAnywhere)
{
    const QFont font = textFont(TextStyle::body, QFont::Bold);
    const QFontMetrics metrics(font);
    // Plain word wrap does not split a word, so one wider than 200 pixels makes the returned
    // rectangle wider than the one passed in. That is how overflow is seen here. The height of
    // 10000 is just ample.
    const auto wrappedWidth = [&](const QString& text) {
        return metrics.boundingRect(QRect(0, 0, 200, 10000), Qt::TextWordWrap, text).width();
    };
    // Blanks and hyphens are places to break already: nothing changes.
    for (const QString& text : { QStringLiteral("Remove web-1 from the list?"),
             QStringLiteral("Remove billing-postgres-primary-frankfurt-eu-central-1a-billing-postgres-primary?") }) {
        EXPECT_EQ(breakLongWords(text, font, 200), text);
        EXPECT_LE(wrappedWidth(text), 200) << text.toStdString();
    }

    // 81 visible characters in 82 code units: the middle one is an e followed by a combining
    // accent. A break between these two would part the accent from its letter.
    const QString accented = QString(40, QChar(0x00E9)) + QStringLiteral("e\u0301") + QString(40, QChar(0x00E9));
    for (const QString& word : { QString(120, QLatin1Char('x')), accented }) {
        const QString text = QStringLiteral("Remove ") + word + QStringLiteral("?");
        // Shows that the untreated text really is too wide, so the same measure below proves that
        // the breaks helped.
        EXPECT_GT(wrappedWidth(text), 200) << "the case must overflow";
        const QString broken = breakLongWords(text, font, 200);
        EXPECT_EQ(withoutBreaks(broken), text) << "only zero-width breaks are added";
        EXPECT_TRUE(broken.startsWith(QStringLiteral("Remove "))) << "the short word is left alone";
        EXPECT_FALSE(broken.contains(QStringLiteral("e\u200B\u0301"))) << "never inside a character";
        EXPECT_GE(wrappedLineCount(broken, font, 200), 2);
        EXPECT_LE(wrappedWidth(broken), 200) << "it wraps inside the room";
    }
}

// One name has no place to break and the other has hyphens; both boxes must stay within the 560
// pixels of their parent window.
TEST(LongWords, AConfirmationWithALongNameStaysInsideItsWindow)
{
    QWidget window;
    window.resize(560, 600);
    window.show();
    for (const QString& name : { QString(120, QLatin1Char('x')),
             QStringLiteral("billing-postgres-primary-frankfurt-eu-central-1a-billing-postgres-primary-frankfurt-eu-central-1a-prima") }) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Remove Server"), QStringLiteral("Remove ") + name + QLatin1Char('?'),
            QMessageBox::NoButton, &window);
        box.setInformativeText(QStringLiteral("This permanently deletes this server."));
        box.addButton(QStringLiteral("Remove Server"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        // Applied once the texts and buttons are in place and before the box opens.
        applyPlainMessageBoxLook(&box, QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::orange);
        // Unlike exec, open returns at once, so the test can go on; the events processed next let
        // the box take its final size.
        box.open();
        QApplication::processEvents();
        EXPECT_LE(box.width(), window.width()) << name.toStdString();
        // Qt's own object name for the label with a message box's main text.
        auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(withoutBreaks(text->text()), QStringLiteral("Remove ") + name + QLatin1Char('?'));
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        // A hint wider than the label would mean that part of the name is cut off; one pixel is
        // allowed for rounding.
        EXPECT_LE(text->sizeHint().width(), text->width() + 1) << "the whole name shows, wrapped";
        box.close();
    }
}
