#pragma once

// A control's accessible name and description, set only when they change.
// Qt sends a name or description change to assistive technology each time
// one is set, even to the text it already has, and a screen reader speaks the
// focused control again on each: views that set them on every refresh of the
// model would repeat an unchanged control at every poll.
//
//   accessible_text::setName(m_chart, toolTip + " for " + mountPoint);
//   accessible_text::setDescription(slider, valueText);

class QString;
class QWidget;

namespace accessible_text {

void setName(QWidget* control, const QString& name);
void setDescription(QWidget* control, const QString& description);

} // namespace accessible_text
