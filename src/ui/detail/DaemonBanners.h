#pragma once

// The two collector daemon banners at the top of a server's detail view:
//   - DaemonInstallBanner: an install started when the server was added,
//     while it runs (spinner, newest status line) and after it ended (failure
//     text or success with the installer's warnings wrapped, "Dismiss");
//   - ServerDaemonUpdateBanner: a daemon at another version than the one this
//     application installs, with "Update to v8" (no confirmation); disabled
//     while any daemon action of the server runs (keeping the keyboard focus
//     of its button meanwhile), and showing that action's error when no
//     update runs.
// Each hides itself when it has nothing to show. Texts are DaemonTexts'.

#include "model/Server.h"
#include "ui/shell/BusyFocus.h"
#include "ui/shell/ThemeColors.h"

#include <QWidget>

class AppViewModel;
class BusyIndicator;
class QPushButton;
class SymbolText;
class SymbolView;
class DetailLabel;
class MiddleElidedLabel;

// The card both banners share: a tinted rounded card with a symbol badge.
class DaemonBannerCard : public QWidget {
    Q_OBJECT

public:
    explicit DaemonBannerCard(QWidget* parent = nullptr);
    void setTint(ThemeColor tint);
    ThemeColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    ThemeColor m_tint = ThemeColor::accent;
};

class DaemonInstallBanner : public DaemonBannerCard {
    Q_OBJECT

public:
    DaemonInstallBanner(AppViewModel& model, const Server& server, QWidget* parent = nullptr);
    void setServer(const Server& server);
    void refresh();
    DetailLabel* title() const { return m_title; }
    DetailLabel* explanation() const { return m_explanation; }
    MiddleElidedLabel* statusLine() const { return m_status; }
    // The installer's warnings after a successful install, wrapped.
    DetailLabel* warnings() const { return m_warnings; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    AppViewModel& m_model;
    Server m_server;
    SymbolView* m_symbol;
    DetailLabel* m_title;
    DetailLabel* m_explanation;
    MiddleElidedLabel* m_status;
    DetailLabel* m_warnings;
    BusyIndicator* m_spinner;
    QPushButton* m_dismiss;
};

class ServerDaemonUpdateBanner : public DaemonBannerCard {
    Q_OBJECT

public:
    ServerDaemonUpdateBanner(AppViewModel& model, const Server& server, QWidget* parent = nullptr);
    void setServer(const Server& server);
    void refresh();
    DetailLabel* explanation() const { return m_explanation; }
    SymbolText* errorLine() const { return m_error; }
    QPushButton* updateButton() const { return m_update; }

private:
    AppViewModel& m_model;
    Server m_server;
    DetailLabel* m_explanation;
    SymbolText* m_error;
    QPushButton* m_update;
    BusyFocus m_busyFocus { this };
};
