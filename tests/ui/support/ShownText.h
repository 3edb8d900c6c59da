#pragma once

// What a label, a message box or a tool tip draws of its text, as Qt decides
// it: a text taken for markup is drawn as its rich text's plain content
// ("<h1>x</h1>" draws "x"), any other text as it is. A widget tree leaks
// markup when some text holding a hostile string draws it otherwise.

#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

inline QString renderedAs(const QString& text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label)
{
    return renderedAs(label->text(), label->textFormat());
}

// Tool tips are rich text exactly when Qt::mightBeRichText says so.
inline QString shownToolTip(const QString& tip)
{
    return renderedAs(tip, Qt::AutoText);
}

// Where `root` and its children hold `hostile` in a label or a tool tip.
struct MarkupScan {
    int sinks = 0;          // texts that hold the hostile string
    QStringList leaks;      // of those, the ones that draw it as markup
};

inline MarkupScan scanForMarkup(const QWidget* root, const QString& hostile)
{
    MarkupScan scan;
    QList<const QWidget*> widgets { root };
    for (const QWidget* w : root->findChildren<const QWidget*>())
        widgets.append(w);
    for (const QWidget* w : widgets) {
        if (const auto* label = qobject_cast<const QLabel*>(w); label && label->text().contains(hostile)) {
            ++scan.sinks;
            if (!shownText(label).contains(hostile))
                scan.leaks.append(w->objectName() + QStringLiteral(" draws \"") + shownText(label) + QLatin1Char('"'));
        }
        // A tool tip holds the hostile string escaped or as it is.
        const QString tip = w->toolTip();
        if (tip.contains(hostile) || tip.contains(hostile.toHtmlEscaped())) {
            ++scan.sinks;
            if (!shownToolTip(tip).contains(hostile))
                scan.leaks.append(w->objectName() + QStringLiteral(" tool tip draws \"") + shownToolTip(tip) + QLatin1Char('"'));
        }
    }
    return scan;
}
