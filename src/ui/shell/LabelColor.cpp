#include "ui/shell/LabelColor.h"

#include <QLabel>
#include <QPalette>

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
