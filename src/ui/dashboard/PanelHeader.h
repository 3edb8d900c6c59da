#pragma once

// The header row of a panel: an optional symbol in the accent colour, the
// title in small capitals, then the accessory (a control or a text) pushed to
// the trailing edge.
//
//   auto* header = new PanelHeader(tr("Disks"), QStringLiteral("internaldrive"));
//   header->setAccessory(new QPushButton(tr("Export")));

#include <QWidget>

#include <optional>

class QHBoxLayout;

class PanelHeader : public QWidget {
    Q_OBJECT

public:
    explicit PanelHeader(const QString& title, const std::optional<QString>& systemImage = std::nullopt,
        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSystemImage(const std::optional<QString>& systemImage);
    // Takes the widget; a new accessory replaces (and deletes) the old one.
    void setAccessory(QWidget* accessory);

    QString title() const { return m_title; }
    const std::optional<QString>& systemImage() const { return m_systemImage; }
    QWidget* accessory() const { return m_accessory; }
    // Where the symbol and the title are drawn.
    QRectF symbolRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double leadingWidth() const;
    void relayout();

    QString m_title;
    std::optional<QString> m_systemImage;
    QWidget* m_accessory = nullptr;
    QHBoxLayout* m_layout;
};
