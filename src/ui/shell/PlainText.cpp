#include "ui/shell/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace plain_text {

QLabel* label(const QString& text, QWidget* parent)
{
    auto* made = new QLabel(parent);
    makePlain(made);
    made->setText(text);
    return made;
}

void makePlain(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
}

QString toolTip(const QString& text)
{
    // Qt decides by Qt::mightBeRichText; a text it would not take for markup
    // keeps its plain look (and its line breaks).
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString buttonText(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void makePlain(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    // The informative label takes its format from nowhere: set it too.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

void setInformativeText(QMessageBox* box, const QString& text)
{
    box->setInformativeText(text);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

} // namespace plain_text
