// The privilege request of a daemon operation and the application's one sudo
// password prompt, with canned privilege probe answers: which requests open a
// prompt, the answers, the busy case, and the presenters whose absence or
// departure ends a request cancelled.

#include "ModelFixture.h"

#include "daemon/DalvernError.h"

namespace {

class SudoPrompt : public ModelFixture {
protected:
    Server serverAnswering(const QString& probeOutput, const QString& user = QStringLiteral("deploy"))
    {
        Server s = server(QStringLiteral("web-") + probeOutput.toLower());
        s.username = user;
        m_privilegeAnswers.insert(s.id, probeOutput);
        return s;
    }

    template <typename Task>
    static void expectError(Task&& task, const DalvernError& expected)
    {
        try {
            runTask(std::forward<Task>(task));
            ADD_FAILURE() << "no error, expected " << expected.what();
        } catch (const DalvernError& error) {
            EXPECT_EQ(error, expected) << error.what();
        }
    }
};

} // namespace

TEST_F(SudoPrompt, RootAndPasswordlessNeedNoPromptEvenWhileOneIsOpen)
{
    auto model = makeModel(false);
    SudoPromptPresenter window = model->registerSudoPresenter();
    const Server waiting = serverAnswering(QStringLiteral("PASSWORD"));
    auto pending = model->requestPrivilege(waiting, DaemonAction::update);
    ASSERT_TRUE(model->sudoPasswordRequest());
    const SudoPasswordRequest open = *model->sudoPasswordRequest();
    EXPECT_EQ(open.server.id, waiting.id);
    EXPECT_EQ(open.action, DaemonAction::update);
    EXPECT_TRUE(model->hasSudoContinuation());

    EXPECT_EQ(runTask(model->requestPrivilege(serverAnswering(QStringLiteral("ROOT")), DaemonAction::install)).form(),
        SudoMode::Form::root);
    EXPECT_EQ(runTask(model->requestPrivilege(serverAnswering(QStringLiteral("NOPASSWD")), DaemonAction::remove)).form(),
        SudoMode::Form::passwordless);
    expectError(model->requestPrivilege(serverAnswering(QStringLiteral("NOSUDO"), QStringLiteral("ops")), DaemonAction::install),
        DalvernError::sudoUnavailable(QStringLiteral("ops")));
    EXPECT_EQ(DalvernError::sudoUnavailable(QStringLiteral("ops")).errorDescription(),
        QStringLiteral("The daemon needs root, but sudo isn't installed and ops isn't root. Sign in as root instead."));
    // A second password request finds the prompt busy and leaves it alone.
    expectError(model->requestPrivilege(serverAnswering(QStringLiteral("PASSWORD")), DaemonAction::install),
        DalvernError::sudoPromptBusy());
    ASSERT_TRUE(model->sudoPasswordRequest());
    EXPECT_EQ(model->sudoPasswordRequest()->id, open.id);

    model->answerSudoPasswordRequest(QStringLiteral("typed pw"));
    EXPECT_FALSE(model->sudoPasswordRequest());
    EXPECT_FALSE(model->hasSudoContinuation());
    const SudoMode mode = runTask(std::move(pending));
    EXPECT_EQ(mode.form(), SudoMode::Form::password);
    EXPECT_EQ(mode.standardInput(), QByteArray("typed pw\n"));
}

TEST_F(SudoPrompt, AnswersAndFreshRequests)
{
    auto model = makeModel(false);
    SudoPromptPresenter window = model->registerSudoPresenter();
    const Server s = serverAnswering(QStringLiteral("PASSWORD"));
    int requestSignals = 0;
    QObject::connect(model.get(), &AppViewModel::sudoPasswordRequestChanged, [&] { ++requestSignals; });

    const struct {
        std::optional<QString> answer;
        std::optional<QByteArray> password; // none: cancelled
    } cases[] = {
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
        { QStringLiteral("  "), QByteArray("  \n") },
        { QStringLiteral(" p\u00e4ss "), QByteArray(" p\xc3\xa4ss \n") },
    };
    QSet<QUuid> ids;
    for (const auto& c : cases) {
        auto pending = model->requestPrivilege(s, DaemonAction::install);
        ASSERT_TRUE(model->sudoPasswordRequest());
        ids.insert(model->sudoPasswordRequest()->id);
        model->answerSudoPasswordRequest(c.answer);
        // The sheet's dismissal after its answer changes nothing more.
        model->answerSudoPasswordRequest(std::nullopt);
        if (c.password)
            EXPECT_EQ(runTask(std::move(pending)).standardInput(), c.password);
        else
            expectError(std::move(pending), DalvernError::cancelled());
    }
    EXPECT_EQ(ids.size(), 4); // every prompt is a new request
    EXPECT_EQ(requestSignals, 4 * 3);
    EXPECT_FALSE(model->sudoPasswordRequest());
}

TEST_F(SudoPrompt, NoOrDepartingPresenterCancels)
{
    auto model = makeModel(false);
    const Server s = serverAnswering(QStringLiteral("PASSWORD"));
    // Nobody can show the sheet: cancelled at once, no prompt.
    expectError(model->requestPrivilege(s, DaemonAction::install), DalvernError::cancelled());
    EXPECT_FALSE(model->sudoPasswordRequest());

    std::optional<SudoPromptPresenter> mainWindow = model->registerSudoPresenter();
    std::optional<SudoPromptPresenter> editor = model->registerSudoPresenter();
    EXPECT_EQ(model->sudoPresenterCount(), 2);
    auto pending = model->requestPrivilege(s, DaemonAction::remove);
    ASSERT_TRUE(model->sudoPasswordRequest());
    editor.reset();
    settle();
    EXPECT_TRUE(model->sudoPasswordRequest()); // the main window still shows it
    SudoPromptPresenter moved = std::move(*mainWindow);
    mainWindow.reset();
    EXPECT_EQ(model->sudoPresenterCount(), 1);
    moved.leave();
    moved.leave();
    EXPECT_EQ(model->sudoPresenterCount(), 0);
    expectError(std::move(pending), DalvernError::cancelled());
    EXPECT_FALSE(model->sudoPasswordRequest());
    EXPECT_FALSE(model->hasSudoContinuation());

    // A window that comes back before the event loop runs takes the prompt over.
    SudoPromptPresenter first = model->registerSudoPresenter();
    auto again = model->requestPrivilege(s, DaemonAction::remove);
    first.leave();
    SudoPromptPresenter second = model->registerSudoPresenter();
    settle();
    ASSERT_TRUE(model->sudoPasswordRequest());
    model->answerSudoPasswordRequest(QStringLiteral("pw"));
    EXPECT_EQ(runTask(std::move(again)).form(), SudoMode::Form::password);

    // A model that goes away ends its waiting request cancelled; a presenter
    // that outlives it leaves quietly.
    auto orphan = model->requestPrivilege(s, DaemonAction::install);
    model.reset();
    expectError(std::move(orphan), DalvernError::cancelled());
    EXPECT_FALSE(second.isRegistered());
}
