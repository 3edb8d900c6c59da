#pragma once

// The seven-step slider of the history size per server. It tells apart a
// preview, sent for every step the knob passes while the mouse holds it, and
// a commit, sent once when a change is final: on release (even when the
// step did not change), or with the preview for each key, wheel or
// accessibility step. While the mouse holds the knob, the pane cannot move
// it; the next update after the release does. A screen reader hears the
// size of the step ("50 MB per server") as its value, not the step's number.

#include <QSlider>

class HistorySizeSlider : public QSlider {
    Q_OBJECT

public:
    explicit HistorySizeSlider(QWidget* parent = nullptr);

    // The pane's update: the step to show and its label for assistive technology.
    void showStep(int step, const QString& valueLabel);
    bool isTracking() const { return m_tracking; }
    // What the step means, as assistive technology reads it: "50 MB per server".
    const QString& valueText() const { return m_valueText; }

Q_SIGNALS:
    void preview(int step);
    void commit(int step);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changed(int value);
    bool m_tracking = false;
    QString m_valueText;
};
