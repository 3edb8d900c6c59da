/*
 * Looks for labels and buttons whose text is cut off, labels too faint to read and buttons too
 * close together in a widget tree and its screenshot. Each check returns its findings as text, and
 * checkScreenshot passes them one by one to a handler shared by the whole program. Clipping and
 * spacing come from live widget geometry, contrast from the image's pixels, so the image must show
 * the root as it is laid out at the time of the call.
 */
#include "ScreenshotChecks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace {

std::function<void(const QString&)>& findingHandler()
{
    // Empty until a handler is set, which checkScreenshot takes as checks being off.
    static std::function<void(const QString&)> handler;
    return handler;
}

// Undoes the sRGB curve for one channel from 0 to 1, since luminance adds up only in linear light:
// 0.5 becomes about 0.21.
double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Shown in root's window: a sheet or dialog of its own is not in root's grab.
bool shownOnScreen(const QWidget* widget, const QWidget* root)
{
    // isVisibleTo ignores whether root itself is shown, so a window grabbed without being shown
    // can be checked too.
    return widget->window() == root->window() && widget->isVisibleTo(root) && widget->width() > 0
        && widget->height() > 0;
}

// Labels that paint their text elided on purpose say so in their class name.
bool elidesByDesign(const QWidget* widget)
{
    return QString::fromLatin1(widget->metaObject()->className()).contains(QStringLiteral("Elid"));
}

// The area lies inside every ancestor up to root (none clips it).
bool shownWhole(const QWidget* widget, const QRect& area, const QWidget* root)
{
    // The area is in the widget's own coordinates and is mapped afresh into each ancestor. A
    // button from x 180 to 220 in a viewport 200 wide fails there. Root's own rectangle is tested
    // before the loop ends.
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect mapped(widget->mapTo(ancestor, area.topLeft()), area.size());
        if (!ancestor->rect().contains(mapped))
            return false;
        if (ancestor == root)
            break;
    }
    return true;
}

QString plainText(const QLabel* label)
{
    // Markup must not count as text width: "<b>Up</b>" is measured as "Up".
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

QString describe(const QWidget* widget, const QString& text)
{
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(60));
}

bool isLargeText(const QFont& font)
{
    // A font set in points has no pixel size (-1), so points are converted at 96 dpi: 18 pt gives
    // 24 px, and 14 pt gives about 18.67, just over the bar for bold.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    return pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the colours does not matter. The 0.05 keeps the divisor above zero and bounds
    // the result between 1 and 21, black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the most frequent colour as the background and returns the strongest contrast any other
// pixel has with it. Smoothed glyph edges blend into the background, so the strongest pixel stands
// for the text colour.
double measuredContrast(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    // Nothing to measure counts as the best possible ratio, so no finding comes of it.
    if (inside.isEmpty())
        return 21;
    QHash<QRgb, int> counts;
    // Alpha is forced to opaque, so pixels that differ only in alpha count as one colour.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // An area of one flat colour stays at 1, which lowContrastLabels reads as no text drawn.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

QStringList clippedLabels(const QWidget* root)
{
    QStringList found;
    // findChildren leaves out root itself, which may be a label too.
    QList<const QWidget*> widgets { root };
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        if (!shownOnScreen(widget, root) || elidesByDesign(widget))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // A wrapping label breaks its lines to fit, so the width of its unbroken text says
            // nothing.
            if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const QFontMetrics metrics(label->font());
            int needed = 0;
            for (const QString& line : plainText(label).split(QLatin1Char('\n')))
                needed = std::max(needed, metrics.horizontalAdvance(line));
            // The margin takes room on both sides, the indent on one, and a negative indent (Qt's
            // default) counts as none. Contents 100 wide with margin 4 and indent 6 leave 86; one
            // pixel of tolerance lets 87 pass, and 88 is reported.
            const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
            if (needed > room + 1)
                found.append(QStringLiteral("%1 needs %2 px, has %3").arg(describe(label, label->text())).arg(needed).arg(room));
        } else if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
            const auto* button = static_cast<const QAbstractButton*>(widget);
            // The size hint covers the indicator and its spacing as well as the text.
            if (!button->text().isEmpty() && button->width() < button->sizeHint().width() - 1)
                found.append(QStringLiteral("%1 needs %2 px, has %3")
                                 .arg(describe(button, button->text()))
                                 .arg(button->sizeHint().width())
                                 .arg(button->width()));
        }
    }
    return found;
}

QStringList lowContrastLabels(const QWidget* root, const QImage& shot)
{
    QStringList found;
    // Widget geometry is in logical pixels, the image may be denser: an 800 wide root with a 1600
    // wide image gives 2, so a label at (10, 20) is read at (40, 20) swapped to neither axis, that
    // is at (20, 40).
    const qreal scale = root->width() > 0 ? qreal(shot.width()) / root->width() : 1;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!shownOnScreen(label, root) || !label->isEnabled() || label->text().trimmed().isEmpty()
            || !label->pixmap().isNull())
            continue;
        // Only a label shown whole: a part cut by a scroll area's edge shows
        // slivers of glyphs, not text to read.
        const QRect local = label->contentsRect();
        if (local.isEmpty() || !shownWhole(label, local, root))
            continue;
        const QRect area(label->mapTo(root, local.topLeft()) * scale, local.size() * scale);
        const double ratio = measuredContrast(shot, area);
        // One flat colour: the text is not drawn there (clipped by a parent
        // out of view), so there is nothing to read.
        if (ratio <= 1.0)
            continue;
        // Large text stays readable at a lower contrast, so its bar is lower, as in WCAG level AA.
        const double bar = isLargeText(label->font()) ? 3.0 : 4.5;
        if (ratio < bar)
            found.append(QStringLiteral("%1 reads at %2:1, needs %3:1")
                             .arg(describe(label, plainText(label)))
                             .arg(ratio, 0, 'f', 2)
                             .arg(bar, 0, 'f', 1));
    }
    return found;
}

QStringList crowdedButtons(const QWidget* root)
{
    QList<const QAbstractButton*> buttons;
    QList<QRect> places;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!shownOnScreen(button, root)
            || !(qobject_cast<const QPushButton*>(button) || qobject_cast<const QToolButton*>(button)))
            continue;
        const QRect place(button->mapTo(root, QPoint(0, 0)), button->size());
        // A button cut off by a scroll area's edge shares no row with the rest.
        if (!shownWhole(button, button->rect(), root))
            continue;
        buttons.append(button);
        places.append(place);
    }
    QStringList found;
    const int reach = minimumButtonGap - 1;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Starting past i reports each pair once.
        for (qsizetype j = i + 1; j < buttons.size(); ++j) {
            // One inside the other is a part of a control (a combo's arrow), not a neighbour.
            if (places[i].contains(places[j]) || places[j].contains(places[i]))
                continue;
            if (!places[i].adjusted(-reach, -reach, reach, reach).intersects(places[j]))
                continue;
            // right() and bottom() are the last pixels inside, hence the minus one: an edge at 99
            // and a neighbour starting at 104 are 4 apart. Along an axis where the two overlap the
            // value is negative, so the larger of the two is the gap reported.
            const int across = std::max(places[j].left() - places[i].right(), places[i].left() - places[j].right()) - 1;
            const int down = std::max(places[j].top() - places[i].bottom(), places[i].top() - places[j].bottom()) - 1;
            found.append(QStringLiteral("%1 and %2 are %3 px apart")
                             .arg(describe(buttons[i], buttons[i]->text()), describe(buttons[j], buttons[j]->text()))
                             .arg(std::max(across, down)));
        }
    }
    return found;
}

void setScreenshotFindingHandler(std::function<void(const QString&)> handler)
{
    // The new handler replaces the previous one; an empty function turns the checks off.
    findingHandler() = std::move(handler);
}

void checkScreenshot(const QWidget* root, const QImage& shot, const QString& context)
{
    if (!findingHandler())
        return;
    for (const QString& clipped : clippedLabels(root))
        findingHandler()(QStringLiteral("%1: clipped label %2").arg(context, clipped));
    for (const QString& faint : lowContrastLabels(root, shot))
        findingHandler()(QStringLiteral("%1: low contrast %2").arg(context, faint));
    for (const QString& crowded : crowdedButtons(root))
        findingHandler()(QStringLiteral("%1: crowded buttons %2 (need %3)").arg(context, crowded).arg(minimumButtonGap));
}
