#pragma once

// How the deployment tooltip card comes, moves and goes over a server's
// detail view: it fades in when a marker is first hovered and fades out when
// none is, and when the pointer goes over to another marker it eases out to
// its new place; each takes 0.15 s. Under Reduce Motion it appears, moves and
// goes at once. The card takes no pointer input, so a fading card is never
// in the way.
//
//   DeployTooltipMotion motion(tooltip);
//   motion.showAt(geometry, event.id()); // fades in, or moves for another event
//   motion.hide();                       // fades out, then hides the card

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantAnimation>

class QGraphicsOpacityEffect;
class QWidget;

class DeployTooltipMotion : public QObject {
    Q_OBJECT

public:
    static constexpr int durationMs = 150;

    explicit DeployTooltipMotion(QWidget* tooltip);

    // Shows the card at `geometry`: fading in when hidden, easing there when
    // it showed another marker (`key`), straight there for the same one.
    void showAt(const QRect& geometry, const QString& key);
    void hide();
    // Ends a running fade or move where it was going.
    void finish();

    bool isShowing() const { return m_showing; }
    bool isMoving() const { return m_move.state() == QAbstractAnimation::Running; }
    double opacity() const;

private:
    void fadeTo(double opacity);
    void fadeEnded();

    QPointer<QWidget> m_tooltip;
    QGraphicsOpacityEffect* m_effect;
    QVariantAnimation m_fade;
    QVariantAnimation m_move;
    bool m_showing = false;
    QString m_key;
    QRect m_placed; // where the card was last sent
};
