#pragma once

// The installer and the uninstaller as the program runs them, from a copy of
// root's, under both shells a server may have: dash with the system's tools,
// and busybox's own sh and tools.

#include "DaemonScheduleFixture.h"

namespace daemon_test {

struct InstallerShell {
    const char* name;
    bool busybox; // busybox's sh and tools, else dash with the system's
};

inline const InstallerShell installerShells[] = { { "dash", false }, { "busybox sh", true } };

class InstallerShells : public DaemonSchedule {
protected:
    InstallerShells()
    {
        openUp(m_copy.path());
        for (const QString& name : daemonFileNames)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), m_copy.filePath(name));
        busyboxFolder(m_busybox);
    }

    void TearDown() override
    {
        // The installs removed the folder's own copy of the uninstaller.
        fromCopy(installerShells[0], QStringLiteral("uninstall.sh"), m_folder.dir(), { QStringLiteral("--run-as"), QLatin1String(account) });
        DaemonSchedule::TearDown();
    }

    QProcessEnvironment environmentFor(const InstallerShell& shell) const
    {
        QProcessEnvironment env = environment();
        if (shell.busybox)
            env.insert(QStringLiteral("PATH"), m_stubs.path() + QLatin1Char(':') + m_busybox.path());
        return env;
    }

    // The program that runs the shell, and its arguments before the ones given.
    static std::pair<QString, QStringList> shellProgram(const InstallerShell& shell)
    {
        if (shell.busybox)
            return { QStringLiteral("/usr/bin/busybox"), { QStringLiteral("sh") } };
        return { QStringLiteral("/bin/sh"), {} };
    }

    ProgramRun runShell(const InstallerShell& shell, const QStringList& arguments, int timeoutMs = 120000) const
    {
        const auto [program, first] = shellProgram(shell);
        return runProgram(program, first + arguments, environmentFor(shell), {}, timeoutMs);
    }

    // The arguments that run one of the copy's scripts for the folder given.
    QStringList scriptArguments(const QString& script, const QString& dir, const QStringList& more) const
    {
        return QStringList { m_copy.filePath(script), QStringLiteral("--dir"), dir } + more;
    }

    ProgramRun fromCopy(const InstallerShell& shell, const QString& script, const QString& dir, const QStringList& more,
        int timeoutMs = 120000) const
    {
        return runShell(shell, scriptArguments(script, dir, more), timeoutMs);
    }

    QTemporaryDir m_copy;
    QTemporaryDir m_busybox;
};

} // namespace daemon_test
