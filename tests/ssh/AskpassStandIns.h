#pragma once

// Stand-ins for running the askpass program the way OpenSSH does, without a
// server: an "ssh" that asks it the prompt in TEST_PROMPT and passes on its
// answer (the askpass program reads where that ssh goes from its arguments),
// and the client that resolves such arguments (ssh -G) to the user, host and
// port they name.

#include "ssh/SSHService.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class AskpassStandIns {
public:
    AskpassStandIns()
    {
        test_files::writeFile(asker(), "#!/bin/sh\n\"$SSH_ASKPASS\" \"$TEST_PROMPT\"\n");
        test_files::writeFile(resolver(),
            "#!/bin/sh\n"
            "port=22 login=\n"
            "while [ $# -gt 0 ]; do\n"
            "    case $1 in\n"
            "    -p) port=$2; shift ;;\n"
            "    *@*) login=$1 ;;\n"
            "    esac\n"
            "    shift\n"
            "done\n"
            "printf 'user %s\\nhostname %s\\nport %s\\n' \"${login%%@*}\" \"${login#*@}\" \"$port\"\n");
        for (const QString& file : { asker(), resolver() })
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Run with arguments such as { "-p", "22", "--", "user@host" }.
    QString asker() const { return m_folder.filePath(QStringLiteral("ssh")); }
    QString resolver() const { return m_folder.filePath(QStringLiteral("resolve")); }

    // What the runner and the asking ssh put in the environment; `port` is
    // the runner's for the login.
    void prepare(QProcessEnvironment& environment, const QString& prompt, const QString& port) const
    {
        environment.insert(QStringLiteral("SSH_ASKPASS"), SSHService::askpassProgramPath());
        environment.insert(QStringLiteral("TEST_PROMPT"), prompt);
        environment.insert(QStringLiteral("TARNEL_SSH_PROGRAM"), resolver());
        environment.insert(QStringLiteral("TARNEL_SSH_PASSWORD_PORT"), port);
    }

private:
    QTemporaryDir m_folder;
};
