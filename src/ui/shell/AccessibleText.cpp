/*
 * Both functions compare against the text the control holds at that moment, so they keep no state;
 * control is dereferenced and must not be null.
 */
#include "ui/shell/AccessibleText.h"

#include <QWidget>

namespace accessible_text {

void setName(QWidget* control, const QString& name)
{
    if (control->accessibleName() != name)
        control->setAccessibleName(name);
}

void setDescription(QWidget* control, const QString& description)
{
    if (control->accessibleDescription() != description)
        control->setAccessibleDescription(description);
}

} // namespace accessible_text
