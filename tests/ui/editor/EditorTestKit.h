#pragma once

// What the editor tests share: a stand-in for the SSH test run that answers
// as told (at once, or when the test resolves it), a home folder with an SSH
// folder of keys, editor services built from those, recording the daemon
// installs and removals the dialog asks the model for, and the fixture that
// sets them all up around a model shown in the light look.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ssh/SSHError.h"
#include "support/RunTask.h"
#include "ui/editor/ServerEditDialog.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/ViewFactory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <coroutine>
#include <memory>
#include <variant>

// An SSH run's answer: its output, or a failure (thrown as the SSH layer's
// "Command failed (exit 255): ..." error) with the text on standard error,
// where the server writes too, or in the clients' own log, and the endpoint
// whose key exchange offered a key none of its pins is, when there is one.
struct RunAnswer {
    std::variant<QString, SSHError> result;

    static RunAnswer output(const QString& text) { return { text }; }
    static RunAnswer failure(const QString& stderrText) { return { SSHError::commandFailed(255, stderrText) }; }
    static RunAnswer clientFailure(const QString& clientLog, std::optional<HostKeyChange> change = std::nullopt)
    {
        return { SSHError::commandFailed(255, QString(), clientLog, std::move(change)) };
    }
};

class ScriptedRuns {
public:
    struct Call {
        Server server;
        SSHPasswords passwords;
    };

    QList<Call> calls;
    // Answers every run at once while set; otherwise runs wait for resolve().
    std::optional<RunAnswer> answer = RunAnswer::output(QStringLiteral("ok"));

    bool isWaiting() const { return bool(m_waiting); }
    void resolve(RunAnswer result)
    {
        m_pending = std::move(result);
        if (m_waiting)
            std::exchange(m_waiting, nullptr).resume();
    }

    std::function<QCoro::Task<QString>(Server, SSHPasswords)> runner()
    {
        return [this](Server server, SSHPasswords passwords) { return run(this, std::move(server), std::move(passwords)); };
    }

private:
    struct Awaiter {
        ScriptedRuns* runs;
        bool await_ready() const noexcept { return bool(runs->m_pending); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { runs->m_waiting = handle; }
        RunAnswer await_resume() { return *std::exchange(runs->m_pending, std::nullopt); }
    };

    static QCoro::Task<QString> run(ScriptedRuns* runs, Server server, SSHPasswords passwords)
    {
        runs->calls.append({ server, passwords });
        if (runs->answer)
            runs->m_pending = *runs->answer;
        const RunAnswer result = co_await Awaiter { runs };
        if (const auto* error = std::get_if<SSHError>(&result.result))
            throw *error;
        co_return std::get<QString>(result.result);
    }

    std::optional<RunAnswer> m_pending;
    std::coroutine_handle<> m_waiting;
};

// A home folder whose ".ssh" holds keys (names with a ".pub" partner).
class KeyFolder {
public:
    KeyFolder() { QDir(m_home.path()).mkpath(QStringLiteral(".ssh")); }

    QString home() const { return m_home.path(); }
    QString sshFolder() const { return m_home.path() + QStringLiteral("/.ssh"); }
    void touch(const QString& name) const
    {
        QFile file(sshFolder() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
    }
    void addKey(const QString& name) const
    {
        touch(name);
        touch(name + QStringLiteral(".pub"));
    }

private:
    QTemporaryDir m_home;
};

struct EditorRecorder {
    QList<Server> installs;
    struct Removal {
        Server server;
        bool uninstallDaemon = false;
    };
    QList<Removal> removals;
    // The removal's outcome: nothing (success) or an error to throw.
    std::function<void()> removalFails;
};

inline QCoro::Task<> recordRemoval(EditorRecorder* recorder, Server server, bool uninstall)
{
    recorder->removals.append({ server, uninstall });
    if (recorder->removalFails)
        recorder->removalFails();
    co_return;
}

inline QCoro::Task<SSHPasswords> storedPasswords(SSHPasswords passwords)
{
    co_return passwords;
}

inline ServerEditorServices editorServices(ScriptedRuns& runs, const KeyFolder& keys, ViewFactory& factory,
    EditorRecorder& recorder, SSHPasswords stored = {})
{
    ServerEditorServices services = ServerEditorServices::system(factory);
    services.runCheck = runs.runner();
    services.loadPasswords = [stored](Server) { return storedPasswords(stored); };
    services.sshFolder = keys.sshFolder();
    services.homeFolder = keys.home();
    services.installDaemon = [&recorder](AppViewModel&, const Server& server) { recorder.installs.append(server); };
    services.removeServer = [&recorder](AppViewModel&, Server server, bool uninstall) {
        return recordRemoval(&recorder, std::move(server), uninstall);
    };
    return services;
}

// Runs the event loop until the condition holds or a generous bound passes.
template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 60000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition() && elapsed.elapsed() < milliseconds)
        QTest::qWait(5);
    return condition();
}

// Waits for the dialog's tasks (they outlive it) to end.
inline bool editorTasksEnded()
{
    return waitUntil([] { return ServerEditDialog::runningTaskCount() == 0; });
}

// A fixture model in the light look with a key folder, scripted runs, a view
// factory and a recorder; every test ends once the dialog's tasks have.
class EditorTest : public ::testing::Test {
protected:
    explicit EditorTest(FixtureModel::Options options = {})
        : fixture(options)
    {
    }

    void SetUp() override { showInLook(fixture.model(), Look::light); }
    void TearDown() override { EXPECT_TRUE(editorTasksEnded()); }

    // The editor of `server`, shown as the active window once its passwords are loaded.
    std::unique_ptr<ServerEditDialog> openActive(const Server& server, bool isNew)
    {
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, isNew,
            editorServices(runs, keys, factory, recorder), nullptr);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        settleEvents();
        return dialog;
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    KeyFolder keys;
    ScriptedRuns runs;
    ViewFactory factory;
    EditorRecorder recorder;
};
