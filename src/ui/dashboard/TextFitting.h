#pragma once

// Fitting one line of text into a width: first the font shrinks, down to a
// smallest scale of its size, then what still does not fit is elided. The
// metric card's value uses it (down to 0.6 of its size).

#include <QFont>
#include <QString>

struct FittedText {
    QFont font;
    QString text;
};

FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale,
    Qt::TextElideMode elideMode = Qt::ElideRight);

// The whole pixels one line of text takes, rounded up so it is never clipped.
double textAdvance(const QFont& font, const QString& text);
// The whole pixels one line of text is high, rounded up.
double textLineHeight(const QFont& font);

// Letter spacing in pixels (tracking), for the small capitals of labels.
QFont trackedFont(QFont font, double tracking);
