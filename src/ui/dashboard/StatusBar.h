#pragma once

// The floating footer strip of a server's detail view: a capsule listing the
// server's uptime, load, polling interval and SSH target as pairs of a small
// capital label and a value. UPTIME and LOAD are left out when not given; SSH
// stands at the trailing edge and is shortened (never wrapped) when the
// strip is narrow. An uptime such as "up 3 weeks, 2 days, 4 hours" that
// does not fit drops its smallest parts ("up 3 weeks, 2 days") rather than
// being cut. It reads nothing but its inputs and the theme.
//
//   auto* status = new StatusBar;
//   status->setInputs({ sample.uptime, loadText, server.pollingInterval,
//       server.username + "@" + server.hostname + ":" + QString::number(server.port) });

#include "ui/dashboard/StatusBarText.h"

#include <QImage>
#include <QWidget>

#include <optional>

struct StatusBarInputs {
    std::optional<QString> uptime;
    std::optional<QString> load;
    double pollingInterval = 60;
    QString sshTarget;
};

class StatusBar : public QWidget {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setInputs(const StatusBarInputs& inputs);
    const StatusBarInputs& inputs() const { return m_inputs; }

    // An item as laid out: its label and value rectangles and the value as
    // drawn (the SSH value may be shortened).
    struct PlacedItem {
        StatusBarItem item;
        QRectF labelRect;
        QRectF valueRect;
        QString shownValue;
    };
    QList<PlacedItem> placedItems() const;
    // The capsule, inside the room kept for its shadow.
    QRectF capsuleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The whole value of a shortened item at `point`, shown as its tool tip.
    QString toolTipAt(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintLook(QPainter& painter) const;

    StatusBarInputs m_inputs;
    // What was painted last: charts panned or scrolled under the bar repaint
    // it many times a second, and its shadow costs more than the charts' text.
    QImage m_painted;
    int m_paintedLook = -1;
    bool m_paintedValid = false;
};
