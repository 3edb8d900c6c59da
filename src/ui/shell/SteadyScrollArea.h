#pragma once

// A scroll area for pages with buttons that disable themselves while their
// work runs (Test Connection, Sync, "Now" once clicked). When the widget
// holding the focus is disabled, Qt passes the focus on to the next one, and
// a plain QScrollArea then scrolls to show it: the page jumps away from
// where the user clicked. This one lets the focus move and stays put; Tab
// still scrolls to the widget it reaches.

#include <QScrollArea>

class SteadyScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit SteadyScrollArea(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};
