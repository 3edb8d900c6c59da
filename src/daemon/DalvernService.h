#pragma once

// The collector daemon service: the SSH runner it talks through and the
// daemon's fixed places on a server. Both paths are constants of their own;
// commands insert them unquoted, so they never hold shell syntax.

#include <QString>

class SSHService;

class DalvernService {
public:
    // The one service of the process, on the shared SSH runner.
    static DalvernService& shared();

    explicit DalvernService(SSHService& ssh);

    SSHService& ssh;
    const QString remoteDir = QStringLiteral("/opt/dalvern");
    const QString dbPath = QStringLiteral("/opt/dalvern/stats.db");
    // The version this application installs.
    static inline const QString currentVersion = QStringLiteral("8");
};
