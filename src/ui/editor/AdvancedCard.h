#pragma once

// The editor's "Advanced" card: a disclosure header and, while open, the
// category choice ("Monitoring", "Jump Host") centred above the chosen tab.
// The dialog scrolls the choice to the top when the category changes or the
// card opens.

#include "ui/editor/EditorRules.h"
#include "ui/editor/EditorWidgets.h"
#include "ui/shell/DisclosureButton.h"

#include <functional>

class JumpHostTab;
class MonitoringTab;
class SegmentedControl;
struct Server;
struct ServerEditForm;

class AdvancedCard : public SectionCard {
    Q_OBJECT

public:
    AdvancedCard(ServerEditForm& form, std::function<QList<Server>()> servers, const QString& sshFolder,
        const QString& homeFolder, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    AdvancedCategory category() const { return m_category; }
    void setCategory(AdvancedCategory category);
    void refresh();

    DisclosureButton* disclosure() const { return m_disclosure; }
    SegmentedControl* categoryButtons() const { return m_categories; }
    MonitoringTab* monitoringTab() const { return m_monitoring; }
    JumpHostTab* jumpHostTab() const { return m_jumpHost; }

Q_SIGNALS:
    void edited();
    // An edit of the jump host (it comes with edited()).
    void connectionEdited();
    // The jump host's "Ask Again" (the keyring stays locked).
    void askAgainRequested();
    void expandedChanged(bool expanded);
    void categoryChanged(AdvancedCategory category);

private:
    void showState();

    bool m_expanded = false;
    AdvancedCategory m_category = AdvancedCategory::monitoring;
    DisclosureButton* m_disclosure;
    QWidget* m_body;
    SegmentedControl* m_categories;
    MonitoringTab* m_monitoring;
    JumpHostTab* m_jumpHost;
};
