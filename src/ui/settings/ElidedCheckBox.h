#pragma once

// A check box named after something of the user's (a server): the name shows
// as written ("&" is no mnemonic), elided at the right to the width its row
// gives it, whole in its tool tip and its accessible name. It asks for as
// much room as a menu gives a name and makes do with the tick and "…".

#include <QCheckBox>

class ElidedCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit ElidedCheckBox(const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The box's size with `text` beside the tick.
    QSize sizeFor(const QString& text) const;
    void showElided();

    QString m_name;
};
