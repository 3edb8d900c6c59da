#pragma once

// A small indeterminate progress indicator: an arc that turns once a second,
// driven by the shell's animation clock while it is visible. With Reduce
// Motion it stands still.

#include "ui/shell/ThemeColors.h"

#include <QWidget>

class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(int size = 14, QWidget* parent = nullptr);

    void setColor(ThemeColor color);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    ThemeColor m_color = ThemeColor::accent;
};
