#pragma once

// The Updates pane's form, when there is an updater, in the sections every
// settings pane uses: the "Updates" section with its two switches and a
// footer naming the feed's host, the "Status" section with the running
// version and the last check, and "Check for Updates Now" at the trailing
// edge. "Automatically download updates" is
// disabled while automatic checks are off (its value stays), and, with a
// one-line reason under it, when an update cannot install in place. The check
// button is disabled while the updater cannot start a check.
//
// Its state (UpdatesPaneViewModel) is made once, with the body.

#include "ui/shell/UpdatesPaneViewModel.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

class UpdatesPaneBody : public QWidget {
    Q_OBJECT

public:
    enum class AutomaticOption { checks, downloads };

    // "0.1.0 (1)"; a missing or empty part reads "—".
    static QString versionLine(const std::optional<QString>& shortVersion, const std::optional<QString>& build);

    explicit UpdatesPaneBody(Updater& updater, QWidget* parent = nullptr);

    // The switches' setter: the updater's setting first, then the shown state.
    void setAutomaticOption(bool on, AutomaticOption which);

    UpdatesPaneViewModel& state() { return m_state; }
    QCheckBox* automaticChecksToggle() const { return m_checks; }
    QCheckBox* automaticDownloadsToggle() const { return m_downloads; }
    // The reason under the download switch; hidden while downloads can work.
    QLabel* automaticDownloadsReason() const { return m_downloadsReason; }
    QLabel* footer() const { return m_footer; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* lastCheckLabel() const { return m_lastCheck; }
    QPushButton* checkNowButton() const { return m_checkNow; }

private:
    void refresh();

    UpdatesPaneViewModel m_state;
    QCheckBox* m_checks;
    QCheckBox* m_downloads;
    QLabel* m_downloadsReason;
    QLabel* m_footer = nullptr;
    QLabel* m_version;
    QLabel* m_lastCheck;
    QPushButton* m_checkNow;
};
