/*
 * Feeds one string to the tool tip and the accessible name, so the two agree.
 */
#include "ui/shell/IconOnlyHelp.h"

#include "ui/shell/AccessibleText.h"
#include "ui/shell/PlainText.h"

#include <QWidget>

void setIconOnlyHelp(QWidget* control, const QString& help)
{
    control->setToolTip(plain_text::toolTip(help));
    accessible_text::setName(control, help);
}
