#pragma once

// The Dashboard tab: the summary strip, the offline and daemon-update
// banners, and every server as a row, grouped into cards by server group,
// filtered by the toolbar's search. With no servers at all it shows the
// empty state instead of the list (the strip and banners stay).
//
// The view keeps only the search text and the open editor; everything else
// is read from the application model, once per event-loop pass after any
// change it shows (each such pass counts "DashboardView.body" on the
// performance probe). Rows are rebuilt only when servers, groups or the
// search change; a poll only repaints the rows in view.
//
//   auto* dashboard = new DashboardView(model, makeEditor);
//   page.content = dashboard;
//   page.toolbarItems = dashboard->toolbarItems();   // the main window takes both

#include "ui/dashboard/DashboardToolbar.h"
#include "ui/shell/Panels.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <functional>

class AppViewModel;
class ChangeCoalescer;
class DashboardListView;
class DaemonUpdateBanner;
class OfflineBanner;
class QPushButton;
class QStackedWidget;
class SummaryStrip;
struct Server;

// Makes the add (isNew) or edit dialog of a server, parented to `parent`.
using ServerEditorMaker = std::function<QDialog*(const Server& server, bool isNew, QWidget* parent)>;

class DashboardView : public WorkspaceBackground {
    Q_OBJECT

public:
    DashboardView(AppViewModel& model, ServerEditorMaker makeEditor, QWidget* parent = nullptr);
    ~DashboardView() override;

    // The toolbar's items; whoever places them owns them from then on.
    DashboardToolbar* toolbarItems() const { return m_toolbar; }

    SummaryStrip* summaryStrip() const { return m_strip; }
    OfflineBanner* offlineBanner() const { return m_offline; }
    DaemonUpdateBanner* daemonBanner() const { return m_daemon; }
    DashboardListView* list() const { return m_list; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* emptyStateButton() const { return m_emptyButton; }
    QDialog* openEditor() const { return m_editor; }

    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }
    bool showsEmptyState() const;

    // The actions of the toolbar, the rows and the empty state.
    void toggleMonitoring();
    void addServer();
    void editServer(const QUuid& serverId);
    void refreshServer(const QUuid& serverId);
    void toggleServerEnabled(const QUuid& serverId);

    // Follows the model at once (normally once per event-loop pass).
    void refresh();
    int refreshCount() const { return m_refreshCount; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeEmptyState();
    void updateMetrics();
    void rebuildRows();
    void presentEditor(const Server& server, bool isNew);

    AppViewModel& m_model;
    ServerEditorMaker m_makeEditor;
    ChangeCoalescer* m_changes;
    QPointer<DashboardToolbar> m_toolbar;
    SummaryStrip* m_strip;
    OfflineBanner* m_offline;
    DaemonUpdateBanner* m_daemon = nullptr;
    QStackedWidget* m_stack;
    DashboardListView* m_list;
    QWidget* m_empty;
    QPushButton* m_emptyButton = nullptr;
    QPointer<QDialog> m_editor;
    QString m_searchText;
    bool m_rowsDirty = true;
    int m_refreshCount = 0;
};
