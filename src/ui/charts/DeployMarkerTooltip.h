#pragma once

// The small card that describes one deployment while its dot is hovered:
// when it happened (relative, then absolute), the repository, the tag change
// and the containers that run it. The owner places it near the hovered strip
// and gives the current time from the model's clock; the relative time is
// computed when the event is set and does not refresh by itself.
//
// The card lies inside the widget with room around it for its soft shadow
// (shadowMargins); its height follows its width, since the tag change wraps.

#include "model/DeploymentEvent.h"

#include <QMargins>
#include <QRectF>
#include <QWidget>

struct TarnelTheme;

class DeployMarkerTooltip : public QWidget {
    Q_OBJECT

public:
    explicit DeployMarkerTooltip(QWidget* parent = nullptr);

    void setEvent(const DeploymentEvent& event, double now);

    // The texts shown, top to bottom, for tests.
    QStringList lines() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The room around the card for its shadow.
    static QMargins shadowMargins() { return QMargins(8, 5, 8, 8); }
    // The card inside the widget.
    QRectF cardRect() const;
    // Where each row lies in a card of `cardWidth`, top to bottom (dividers
    // included), in card coordinates; for tests.
    QList<QRectF> rowRects(double cardWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Line;
    QList<Line> layoutLines(double width) const;
    static double rowSpacing(const QList<Line>& lines, qsizetype i);
    double cardHeight(const QList<Line>& lines) const;
    void paintTimeRow(QPainter& painter, const QRectF& box, const QFont& font, const TarnelTheme& theme) const;

    DeploymentEvent m_event;
    QString m_relative;
    QString m_absolute;
};
