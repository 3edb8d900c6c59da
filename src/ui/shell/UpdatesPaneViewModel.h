#pragma once

// What the Updates pane shows: the two automatic switches as the updater had
// them when the pane opened, whether an update can install in place, whether
// a check can start now, and the "Last
// checked" line, which follows the updater's last check date while the pane
// is open. The switches are read once: a change the updater makes to them
// later shows in the next pane.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <optional>

class Updater;

class UpdatesPaneViewModel : public QObject {
    Q_OBJECT

public:
    explicit UpdatesPaneViewModel(Updater& updater, QObject* parent = nullptr);

    // "Never" for no date, else the date and time ("1 Mar 2025, 12:00").
    static QString lastCheckText(const std::optional<QDateTime>& date, const QLocale& locale = QLocale());
    // Why "Automatically download updates" cannot be turned on, if it cannot:
    // only an update that installs in place is downloaded by itself.
    static std::optional<QString> automaticDownloadsUnavailableReason(bool installsInPlace);
    // Whether "Automatically download updates" can be changed now.
    static bool automaticDownloadsEnabled(bool automaticChecks, bool installsInPlace);

    bool automaticChecks() const { return m_automaticChecks; }
    bool automaticDownloads() const { return m_automaticDownloads; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool installsInPlace() const { return m_installsInPlace; }
    const QString& lastCheckLine() const { return m_lastCheckLine; }
    Updater& updater() const { return m_updater; }

    void setAutomaticChecks(bool on);
    void setAutomaticDownloads(bool on);

    // Asks the updater for a user-initiated check.
    void checkForUpdates();

Q_SIGNALS:
    void changed();

private:
    void setCanCheckForUpdates(bool canCheck);
    void setLastCheckDate(const QDateTime& date);

    Updater& m_updater;
    bool m_automaticChecks;
    bool m_automaticDownloads;
    bool m_canCheckForUpdates;
    bool m_installsInPlace;
    QString m_lastCheckLine;
};
