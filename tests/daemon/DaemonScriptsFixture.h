#pragma once

// The fixture of the tests of the daemon's own files, under dash and under
// busybox's sh with busybox's tools (the tests run as root).

#include "DaemonFolder.h"

#include <gtest/gtest.h>

namespace daemon_test {

// Answers like docker with three running containers of two images (one with
// a quoted name), a stopped one and one whose name holds the separator; the
// web image's tag is read from a file so that a test can deploy.
inline constexpr char dockerStandIn[] = R"(#!/bin/sh
tag=$(cat "$(dirname "$0")/web-tag" 2>/dev/null || echo 1.0)
case $1 in
ps) printf '%s\n' \
    "c1|web-1|registry.example:5000/team/web:$tag|Up 2 hours|running" \
    "c2|it's \"quoted\"|registry.example:5000/team/web:$tag|Up 2 hours|running" \
    "c3|db|postgres:16|Up 3 days|running" \
    "c4|old|busybox|Exited (0) 3 days ago|exited" \
    "c5|pipe|name|busybox|Up|running" ;;
stats) printf '%s\n' "web-1|1.25%|12.5MiB / 1.944GiB" "it's \"quoted\"|0.50%|1GiB / 2GiB" "db|3.40%|512KiB / 1GiB" ;;
*) exit 1 ;;
esac
)";

// docker and df that fail.
inline constexpr char failingTool[] = "#!/bin/sh\nexit 1\n";

struct Shell {
    const char* name;
    QString program;
    QStringList arguments; // before the script
    QString path;
};

class DaemonScripts : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        writeProgram(m_standIn.filePath(QStringLiteral("docker")), dockerStandIn);
        writeProgram(m_broken.filePath(QStringLiteral("docker")), failingTool);
        writeProgram(m_broken.filePath(QStringLiteral("df")), failingTool);
        if (QLatin1String(GetParam()) == QLatin1String("dash")) {
            m_shell = { "dash", QStringLiteral("/usr/bin/dash"), {}, QStringLiteral("/usr/local/bin:/usr/bin:/bin") };
        } else {
            ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/busybox"))) << "scripts/install-deps installs busybox";
            m_shell = { "busybox", QStringLiteral("/usr/bin/busybox"), { QStringLiteral("sh") }, busyboxFolder(m_busybox) };
        }
    }

    // Runs one of the folder's scripts with the shell under test.
    ProgramRun script(const QString& name, const QStringList& arguments, const QString& pathFront = {})
    {
        const QString path = (pathFront.isEmpty() ? QString() : pathFront + QLatin1Char(':'))
            + m_standIn.path() + QLatin1Char(':') + m_shell.path;
        return runProgram(m_shell.program, m_shell.arguments + QStringList { m_folder.file(name) } + arguments,
            environmentWith(path));
    }

    void createDatabase(const QString& config = QStringLiteral("INTERVAL=60\nMAX_DAYS=30\nMAX_SIZE_MB=100\n"))
    {
        ASSERT_EQ(shell(QStringLiteral("sqlite3 -bail '%1' < '%2' >/dev/null").arg(m_folder.db(), m_folder.file(QStringLiteral("schema.sql")))).exitCode, 0);
        QFile file(m_folder.file(QStringLiteral("config")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
    }

    QString db() const { return m_folder.db(); }

    DaemonFolder m_folder;
    QTemporaryDir m_standIn;
    QTemporaryDir m_broken;
    QTemporaryDir m_busybox;
    Shell m_shell;
};

} // namespace daemon_test
