#pragma once

// The offer to move an AppImage started from the download folder or a
// temporary one into ~/Applications, made once per process when the main
// window first shows. The user can silence it for good (QSettings
// "MoveToApplications.suppressed").
//
// The copy already in ~/Applications is never lost: it is only ever replaced
// by one rename, either of the AppImage itself (same file system) or of a
// finished copy written under a temporary name beside it. The moved copy is
// started with our arguments and the single-instance hand-over, and we quit
// only once it runs; when it cannot be started we say why and keep running.
//
// The questions go through MoveToApplicationsPrompts (message boxes in the
// shell, a script in tests); the copy runs on a worker thread.

#include "update/AppImageRun.h"
#include "update/Relaunch.h"

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

class QSettings;

class MoveToApplicationsPrompts {
public:
    enum class MoveAnswer { move, doNotMove, dismissed };
    struct MoveReply {
        MoveAnswer answer = MoveAnswer::dismissed;
        bool dontAskAgain = false;
    };

    virtual ~MoveToApplicationsPrompts() = default;
    // "Move Tarnel to your Applications folder?" about the folder the
    // AppImage runs from.
    virtual MoveReply askToMove(const QString& folder) = 0;
    // True for "Replace" when ~/Applications already holds a file of the name.
    virtual bool confirmReplace(const QString& name) = 0;
    virtual void showError(const QString& message, const QString& description) = 0;
};

// What the check needs to know about this run.
struct MoveContext {
    std::optional<AppImageRun> appImage;
    QString homePath;
    QStringList transientFolders;
    QStringList arguments; // for the moved copy, without the program
    QProcessEnvironment environment;
};

class MoveToApplications : public QObject {
    Q_OBJECT

public:
    static constexpr char suppressedKey[] = "MoveToApplications.suppressed";
    static constexpr char errorMessage[] = "Couldn't move Tarnel to Applications";
    static constexpr char relaunchErrorMessage[] = "Couldn't start Tarnel from Applications";

    // Copies source to destination atomically (CopyIntoPlace.h); called on a
    // worker thread.
    using Copier = std::function<bool(const QString& source, const QString& destination, QString* error)>;

    enum class Outcome {
        skipped,      // nothing to ask, or asked before in this process
        notMoved,     // the user declined or cancelled
        failed,       // the error was shown; we keep running from here
        relaunched,   // the moved copy runs; quit was called
    };

    // This run: its AppImage, home, transient folders, arguments and environment.
    static MoveContext currentContext();

    MoveToApplications(QSettings& settings, MoveToApplicationsPrompts& prompts, ProcessStarter starter,
        std::function<void()> quit, Copier copier = nullptr, QObject* parent = nullptr);

    QCoro::Task<Outcome> check(MoveContext context);

private:
    QCoro::Task<Outcome> moveToApplications(const MoveContext& context);
    Outcome relaunchMovedCopy(const QString& destination, const MoveContext& context);

    QSettings& m_settings;
    MoveToApplicationsPrompts& m_prompts;
    ProcessStarter m_starter;
    std::function<void()> m_quit;
    Copier m_copier;
    bool m_checked = false;
};
