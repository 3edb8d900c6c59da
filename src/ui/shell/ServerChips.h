#pragma once

// Clickable server chips and the grid that lays them out: a chip is a dot of
// the given colour and the server's name on one line (truncated at its end);
// the whole rectangle takes clicks. The grid puts chips into as many columns
// as fit at 190 or more wide each, 10 apart, rows 9 apart, cells aligned left.

#include <QAbstractButton>
#include <QList>

class ServerChip : public QAbstractButton {
    Q_OBJECT

public:
    ServerChip(const QString& name, const QColor& dotColor, bool fillsWidth, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_dot;
    bool m_fillsWidth;
};

class ChipGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 190;
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 9;

    explicit ChipGrid(QWidget* parent = nullptr);

    void addChip(ServerChip* chip);
    const QList<ServerChip*>& chips() const { return m_chips; }
    static int columnsFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int chipHeight() const;

    QList<ServerChip*> m_chips;
};
