#pragma once

// The help of a control that shows only an icon: its tool tip, shown as
// written, and its accessible name too, for a screen reader has nothing else
// to read out for it.
//
//   setIconOnlyHelp(m_refresh, QStringLiteral("Refresh"));

class QString;
class QWidget;

void setIconOnlyHelp(QWidget* control, const QString& help);
