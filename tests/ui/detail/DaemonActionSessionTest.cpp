// The per-server daemon action session: one action at a time, the log and
// error of the newest action only, the ERROR line after every reported line,
// and a session that outlives the view.

#include "FixtureModel.h"
#include "ui/detail/DaemonActionSession.h"

#include "daemon/DalvernError.h"

#include <QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the event loop in several passes, because handling one event can post the next: a finished
// future resumes its coroutine from the loop, and that coroutine may queue more work before it
// ends.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// An action that reports its lines, waits for the test, then ends as told.
struct Script {
    QStringList linesBefore;
    QStringList linesAfter;
    std::optional<DalvernError> failure;
    // Shared because a QPromise can be moved but not copied, and the test must still reach it
    // while the coroutine waits on it.
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    // A copy of the callback the session handed out, so a test can report a line at a moment of
    // its own choosing, even after the action has ended.
    DalvernService::Log keptLog;
};

// Both parameters are taken by value, so the coroutine's own frame holds them across the wait. A
// reference could dangle once the caller has returned.
QCoro::Task<> play(std::shared_ptr<Script> script, DalvernService::Log log)
{
    script->keptLog = log;
    for (const QString& line : script->linesBefore)
        log(line);
    const QFuture<void> opened = script->gate->future();
    co_await opened;
    for (const QString& line : script->linesAfter)
        log(line);
    // Thrown last, so the failure reaches the session only after every scripted line has been
    // reported.
    if (script->failure)
        throw *script->failure;
}

// The lambda is no coroutine itself. It passes its capture on to play(), whose frame keeps a copy,
// so the running action does not depend on the lambda staying alive.
DaemonActionSession::Operation scripted(std::shared_ptr<Script> script)
{
    return [script](AppViewModel&, DalvernService::Log log) { return play(script, std::move(log)); };
}

std::shared_ptr<Script> script()
{
    auto s = std::make_shared<Script>();
    s->gate->start();
    return s;
}

// Finishing the promise does not run the rest of play() on the spot. The events must be processed
// before the caller can look at the action's outcome.
void open(const std::shared_ptr<Script>& s)
{
    s->gate->finish();
    settle();
}

} // namespace

TEST(DaemonActionSession, OneActionAtATimeAndTheErrorLineLast)
{
    FixtureModel fixture;
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    DaemonActionSession& session = DaemonActionSession::of(fixture.model(), server.id);
    // The addresses are compared: the same model and server id must lead to the same object, not
    // to an equal one.
    EXPECT_EQ(&session, &DaemonActionSession::of(fixture.model(), server.id));
    EXPECT_FALSE(session.showsLog());

    auto first = script();
    first->linesBefore = { QStringLiteral("Uploading scripts...") };
    first->linesAfter = { QStringLiteral("Running installer..."), QStringLiteral("FAILED: no space") };
    first->failure = DalvernError::installFailed(QStringLiteral("no space"));
    ASSERT_TRUE(session.start(scripted(first)));
    EXPECT_TRUE(session.isBusy());
    EXPECT_TRUE(session.showsLog());

    auto second = script();
    EXPECT_FALSE(session.start(scripted(second))) << "a second start is refused while one runs";
    // Gives a wrongly accepted second action the chance to run before the log and the first action
    // are examined.
    settle();
    EXPECT_EQ(session.log(), QStringLiteral("Uploading scripts...\n"));

    open(first);
    EXPECT_FALSE(session.isBusy());
    const QString reason = DalvernError::installFailed(QStringLiteral("no space")).errorDescription();
    EXPECT_EQ(session.error(), reason);
    // Each reported line gets its own line break. The error then follows after an empty line, so
    // "FAILED: no space" is followed by two breaks before "ERROR: ".
    EXPECT_EQ(session.log(),
        QStringLiteral("Uploading scripts...\nRunning installer...\nFAILED: no space\n\nERROR: ") + reason
            + QLatin1Char('\n'));
}

TEST(DaemonActionSession, ANewActionStartsCleanAndOlderLinesStayOut)
{
    FixtureModel fixture;
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    DaemonActionSession& session = DaemonActionSession::of(fixture.model(), server.id);

    auto first = script();
    first->failure = DalvernError::cancelled();
    session.start(scripted(first));
    open(first);
    EXPECT_EQ(session.error(), QStringLiteral("Cancelled — nothing was changed on the server."));
    // No line was reported here, yet the break in front of "ERROR: " is still written, so the log
    // begins with an empty line.
    EXPECT_EQ(session.log(), QStringLiteral("\nERROR: Cancelled — nothing was changed on the server.\n"));

    auto second = script();
    ASSERT_TRUE(session.start(scripted(second)));
    // Read straight after start(), with no events processed in between: the old error and log are
    // gone by the time start() returns.
    EXPECT_EQ(session.error(), std::nullopt);
    EXPECT_EQ(session.log(), QString());
    // The first action has ended but its callback can still be called. Its line must vanish, while
    // the same call through the second action's callback is kept.
    first->keptLog(QStringLiteral("late line of the first action"));
    second->keptLog(QStringLiteral("line of the second"));
    open(second);
    EXPECT_EQ(session.log(), QStringLiteral("line of the second\n"));
    EXPECT_EQ(session.error(), std::nullopt);
    EXPECT_EQ(session.actionCount(), 2);
}

TEST(DaemonActionSession, EachServerHasItsOwnSession)
{
    FixtureModel fixture;
    const Server a = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    const Server b = fixture.addServer(fixture.makeServer(QStringLiteral("b")));
    auto running = script();
    DaemonActionSession::of(fixture.model(), a.id).start(scripted(running));
    EXPECT_TRUE(DaemonActionSession::of(fixture.model(), a.id).isBusy());
    EXPECT_FALSE(DaemonActionSession::of(fixture.model(), b.id).isBusy());
    // Ends the waiting action while the fixture and its model still exist.
    open(running);
}

TEST(DaemonActionSession, ErrorTextsOfOtherFailures)
{
    EXPECT_EQ(daemonActionErrorText(DalvernError::sudoPromptBusy()),
        QStringLiteral("Another server is already waiting for a sudo password. Answer that prompt first, then try again."));
    // An exception that is not a DalvernError is shown by its what() text, unchanged.
    EXPECT_EQ(daemonActionErrorText(std::runtime_error("plain")), QStringLiteral("plain"));
}
