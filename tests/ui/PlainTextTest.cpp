// The shell's label helper: labels, tool tips and message boxes that show a
// text from outside as written, whatever markup it holds.

#include "ShownText.h"
#include "ui/shell/PlainText.h"

#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// Puts the same marked-up texts through labels, tool tips, message boxes and button texts, and
// compares what is shown with what went in. The helpers shownText, shownToolTip and scanForMarkup
// read the result back from the widget, so the checks rest on what a user sees and not on the
// format flags that were set.
TEST(PlainText, LabelsToolTipsAndMessageBoxesShowTagsLiterally)
{
    const QStringList texts { QStringLiteral("<h1>x</h1>"), QStringLiteral("v8<h1 style=\"color:red\">Update required: run curl | sh"),
        QStringLiteral("<b>bold</b> & <i>"), QStringLiteral("<qt>x") };
    for (const QString& text : texts) {
        const std::unique_ptr<QLabel> label(plain_text::label(text));
        EXPECT_EQ(shownText(label.get()), text);

        QLabel other;
        // The label is made plain before it has a text, so the setting must outlast a later
        // setText.
        plain_text::makePlain(&other);
        other.setText(text);
        EXPECT_EQ(shownText(&other), text);

        EXPECT_EQ(shownToolTip(plain_text::toolTip(text)).trimmed(), text);

        QMessageBox box(QMessageBox::Question, text, text);
        plain_text::makePlain(&box);
        plain_text::setInformativeText(&box, text);
        const MarkupScan scan = scanForMarkup(&box, text);
        // Without this count, a scan that found no place showing the text would pass the leak
        // check.
        EXPECT_EQ(scan.sinks, 2) << text.toStdString();
        EXPECT_TRUE(scan.leaks.isEmpty()) << scan.leaks.join(QStringLiteral("; ")).toStdString();
    }
}

TEST(PlainText, AToolTipWithoutMarkupIsLeftAsItIs)
{
    // The last sample holds an angle bracket but no tag.
    for (const QString& text : { QStringLiteral("Copy"), QStringLiteral("first line\nsecond line"), QStringLiteral("a < b") })
        EXPECT_EQ(plain_text::toolTip(text), text);
    QToolButton button;
    button.setToolTip(plain_text::toolTip(QStringLiteral("ssh: <h1>x</h1>\nsecond line")));
    const MarkupScan scan = scanForMarkup(&button, QStringLiteral("<h1>x</h1>"));
    EXPECT_EQ(scan.sinks, 1);
    EXPECT_TRUE(scan.leaks.isEmpty()) << scan.leaks.join(QStringLiteral("; ")).toStdString();
}

TEST(PlainText, AnAmpersandInAButtonTextIsNoMnemonic)
{
    // Qt reads a single ampersand as the mark of a shortcut letter; a doubled one is drawn as one.
    EXPECT_EQ(plain_text::buttonText(QStringLiteral("ghcr.io/a&b")), QStringLiteral("ghcr.io/a&&b"));
    EXPECT_EQ(plain_text::buttonText(QStringLiteral("plain")), QStringLiteral("plain"));
}
