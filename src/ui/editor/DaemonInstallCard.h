#pragma once

// The card a new server shows under its connection: whether to install the
// collector daemon once the server is saved. The switch only records the
// choice in the form.

#include "ui/editor/EditorWidgets.h"

struct ServerEditForm;

class DaemonInstallCard : public SectionCard {
    Q_OBJECT

public:
    explicit DaemonInstallCard(ServerEditForm& form, QWidget* parent = nullptr);

    ToggleSwitch* installSwitch() const { return m_switch; }

Q_SIGNALS:
    void edited();

private:
    ServerEditForm& m_form;
    ToggleSwitch* m_switch;
};
