#pragma once

// The user's configuration as four JSON files in the data folder: written
// whole, atomically and owner-only; read once at start-up.

#include "model/MonitorAlert.h"
#include "model/AppSettings.h"
#include "model/Server.h"
#include "model/ServerGroup.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class PersistenceError : public std::runtime_error {
public:
    explicit PersistenceError(const QString& description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

class PersistenceService {
public:
    static inline const QString serversFile = QStringLiteral("servers.json");
    static inline const QString groupsFile = QStringLiteral("server_groups.json");
    static inline const QString settingsFile = QStringLiteral("settings.json");
    static inline const QString alertsFile = QStringLiteral("alerts.json");

    // What start-up found: a value for each file that exists and decoded.
    struct LoadedConfiguration {
        std::optional<QList<Server>> servers;
        std::optional<QList<ServerGroup>> groups;
        std::optional<AppSettings> settings;
        std::optional<QList<MonitorAlert>> alerts;
        QStringList errors; // one description per file that failed
    };

    // The process-wide instance on the default data folder.
    static PersistenceService& shared();

    explicit PersistenceService(std::optional<QString> customDataDirectory = std::nullopt);

    // customDataDirectory as it is, or "Tarnel" in the XDG data folder,
    // created or tightened to 0700 on each call (see DataFolder).
    QString dataDirectory() const;

    // Each saver throws PersistenceError (also for a number that is not
    // finite); the previous file stays intact then.
    void saveServers(const QList<Server>& servers);
    void saveServerGroups(const QList<ServerGroup>& groups);
    // Several observers of one change save the settings (the model, the
    // settings window): a file that already holds them is left as it is.
    void saveSettings(const AppSettings& settings);
    void saveAlerts(const QList<MonitorAlert>& alerts);
    void writeFile(const QByteArray& bytes, const QString& path);

    // Reads the four files, each on its own: one unreadable file costs nothing
    // of the others. A path that is not a regular file (a FIFO, a folder)
    // fails its file at once. Each failure prints "Failed to load data: " and the file
    // is copied aside before the first save that would replace it.
    LoadedConfiguration load();

private:
    enum class UnchangedContent { rewrite, keep };
    // Encodes and writes one file; a number JSON cannot hold fails the save.
    // keep: a file that already holds these bytes is not written again.
    void saveJson(const JsonNode& node, const QString& name, UnchangedContent unchanged = UnchangedContent::rewrite);
    bool holdsPrivately(const QString& path, const QByteArray& bytes) const;
    void keepCopyOfUnreadable(const QString& path);

    std::optional<QString> m_customDataDirectory;
    QSet<QString> m_unreadableFiles; // absolute paths that failed to load
};
