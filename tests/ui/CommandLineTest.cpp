// The command line: "--help" and "--version" print and end the program before
// it opens a display, takes the instance lock or writes a file; Qt's own
// options and test mode are not taken for them.

#include "ui/shell/ProgramOptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using program_options::Request;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString errors;
    QStringList dataEntries;
    QStringList configEntries;
};

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The built program with its own empty data and settings folders and no
// display at all: opening a window would end it with an error.
ProgramRun runProgram(const QStringList& arguments)
{
    QTemporaryDir dataHome;
    QTemporaryDir configHome;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNEL_PROGRAM), arguments);
    ProgramRun run;
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromUtf8(program.readAllStandardOutput());
    run.errors = QString::fromUtf8(program.readAllStandardError());
    run.dataEntries = entries(dataHome.path());
    run.configEntries = entries(configHome.path());
    return run;
}

} // namespace

TEST(CommandLine, RequestsAreReadFromTheArguments)
{
    const struct {
        QStringList arguments;
        Request request;
    } cases[] = {
        { { "tarnel" }, Request::none },
        { { "tarnel", "--help" }, Request::help },
        { { "tarnel", "-h" }, Request::help },
        { { "tarnel", "--help-all" }, Request::helpAll },
        { { "tarnel", "--version" }, Request::version },
        { { "tarnel", "-v" }, Request::version },
        { { "tarnel", "--uitesting" }, Request::none },
        { { "tarnel", "--uitesting", "--version" }, Request::version },
        // Qt's own options: a word with one dash is not a run of letters.
        { { "tarnel", "-platform", "offscreen" }, Request::none },
        { { "tarnel", "-stylesheet", "look.qss" }, Request::none },
        { { "tarnel", "-reverse" }, Request::none },
        { { "tarnel", "--unknown" }, Request::none },
        { { "tarnel", "--", "--help" }, Request::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(program_options::informationRequest(c.arguments), c.request) << c.arguments.join(' ').toStdString();
}

TEST(CommandLine, HelpPrintsAndEndsWithoutAWindowOrAFile)
{
    for (const QString& option : { QStringLiteral("--help"), QStringLiteral("-h") }) {
        const ProgramRun run = runProgram({ option });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("Usage: "))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("--version"))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("Watches your Linux servers over plain SSH.")));
        // The README's test mode, as the README words it (wrapped to the terminal).
        EXPECT_TRUE(run.output.simplified().contains(QStringLiteral(
            "--uitesting Starts without loading or saving anything and without starting monitoring.")))
            << run.output.toStdString();
        EXPECT_EQ(run.errors, QString());
        EXPECT_EQ(run.dataEntries, QStringList());
        EXPECT_EQ(run.configEntries, QStringList());
    }
    const ProgramRun all = runProgram({ QStringLiteral("--help-all") });
    EXPECT_EQ(all.exitCode, 0) << all.errors.toStdString();
    EXPECT_TRUE(all.output.startsWith(QStringLiteral("Usage: "))) << all.output.toStdString();
    EXPECT_EQ(all.dataEntries, QStringList());
}

TEST(CommandLine, VersionPrintsTheNameAndVersion)
{
    for (const QString& option : { QStringLiteral("--version"), QStringLiteral("-v") }) {
        const ProgramRun run = runProgram({ option });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.output, QStringLiteral("Tarnel " TARNEL_PROGRAM_VERSION "\n"));
        EXPECT_EQ(run.errors, QString());
        EXPECT_EQ(run.dataEntries, QStringList());
        EXPECT_EQ(run.configEntries, QStringList());
    }
}
