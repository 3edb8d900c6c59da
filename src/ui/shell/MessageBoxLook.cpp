#include "ui/shell/MessageBoxLook.h"

#include "ui/shell/Icons.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TextWrapping.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace {

constexpr int symbolSize = 44;
constexpr int minimumWidth = 380;
// A word wider than this (a long name without blanks) breaks anywhere, so the
// box wraps it instead of growing past its window.
constexpr int longestWord = 320;

// QMessageBox sizes itself to its text; a spacer across the bottom row keeps
// short texts from wrapping into a narrow column. The box builds its layout
// anew when its icon changes, so the spacer is added to each layout.
void keepRoom(QMessageBox* box)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid || grid->property("tarnelRoom").toBool())
        return;
    grid->setProperty("tarnelRoom", true);
    grid->addItem(new QSpacerItem(minimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
        grid->columnCount());
}

void setSymbol(QMessageBox* box, const QString& symbol, ThemeColor tint)
{
    box->setIconPixmap(icons::pixmap(symbol, symbolSize, TarnelThemeRoot::current().text(tint), box->devicePixelRatioF()));
    keepRoom(box);
}

} // namespace

void applyMessageBoxLook(QMessageBox* box, const QString& symbol, ThemeColor tint, const QString& headline)
{
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>") + headline.toHtmlEscaped() + QStringLiteral("</b>"));
    setSymbol(box, symbol, tint);
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        QObject::connect(root, &TarnelThemeRoot::themeChanged, box, [box, symbol, tint] { setSymbol(box, symbol, tint); });
    if (QPushButton* button = box->defaultButton())
        setButtonProminent(button);
}

void applyPlainMessageBoxLook(QMessageBox* box, const QString& symbol, ThemeColor tint)
{
    plain_text::makePlain(box);
    if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = text->font();
        bold.setBold(true);
        text->setFont(bold);
        if (const QString wrappable = breakLongWords(box->text(), bold, longestWord); wrappable != box->text())
            box->setText(wrappable);
    }
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        const QString wrappable = breakLongWords(box->informativeText(), informative->font(), longestWord);
        if (wrappable != box->informativeText())
            plain_text::setInformativeText(box, wrappable);
    }
    setSymbol(box, symbol, tint);
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        QObject::connect(root, &TarnelThemeRoot::themeChanged, box, [box, symbol, tint] { setSymbol(box, symbol, tint); });
    if (QPushButton* button = box->defaultButton())
        setButtonProminent(button);
}
