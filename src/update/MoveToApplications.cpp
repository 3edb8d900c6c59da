/*
 * Moves the running AppImage into ~/Applications after asking, then starts the moved copy and
 * quits. check() filters out the cases that need no question and asks; moveToApplications()
 * renames the file, or copies it on a worker thread when the rename fails; relaunchMovedCopy()
 * hands over to the new process. Failures after the user agrees to the move come back as
 * Outcome::failed, and quit is called only after the starter reports success.
 */
#include "update/MoveToApplications.h"

#include "update/CopyIntoPlace.h"
#include "update/InstallLocation.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CopyResult {
    bool copied = false;
    QString error;
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QString& path)
{
    // lstat() does not follow links, so a dangling link counts as existing and the user is asked
    // before a rename replaces it.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// ~/Applications with mode 0755 when we make it; a folder already there is
// the user's and keeps its mode.
bool ensureFolder(const QString& folder, QString* error)
{
    const QByteArray name = QFile::encodeName(folder);
    // mkdir() applies the umask, so 0755 under umask 077 would give 0700; the chmod() restores the
    // intended mode.
    if (::mkdir(name.constData(), 0755) == 0) {
        ::chmod(name.constData(), 0755);
        return true;
    }
    const QString reason = systemError();
    // isDir() follows links, so a link to a folder will do, while a plain file named Applications
    // ends in the error.
    if (errno == EEXIST && QFileInfo(folder).isDir())
        return true;
    *error = QStringLiteral("Couldn't create %1: %2").arg(folder, reason);
    return false;
}

} // namespace

MoveContext MoveToApplications::currentContext()
{
    const std::optional<AppImageRun> appImage = currentAppImageRun();
    return { appImage, QDir::homePath(), install_location::currentTransientFolders(),
        QCoreApplication::arguments().mid(1), QProcessEnvironment::systemEnvironment() };
}

// settings and prompts are kept by reference and must outlive this object. An empty copier selects
// copyIntoPlace.
MoveToApplications::MoveToApplications(QSettings& settings, MoveToApplicationsPrompts& prompts, ProcessStarter starter,
    std::function<void()> quit, Copier copier, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_prompts(prompts)
    , m_starter(std::move(starter))
    , m_quit(std::move(quit))
    , m_copier(copier ? std::move(copier) : Copier(copyIntoPlace))
{
}

QCoro::Task<MoveToApplications::Outcome> MoveToApplications::check(MoveContext context)
{
    if (m_checked)
        co_return Outcome::skipped;
    // Set before the question, so a second call that arrives while the prompt is open is skipped
    // instead of asking twice. Even a run with nothing to ask uses up the one check.
    m_checked = true;
    if (m_settings.value(QLatin1String(suppressedKey), false).toBool() || !context.appImage)
        co_return Outcome::skipped;
    const QString image = context.appImage->imagePath;
    if (install_location::isInApplicationsFolder(image, context.homePath)
        || !install_location::offersMove(image, context.homePath, context.transientFolders))
        co_return Outcome::skipped;

    const MoveToApplicationsPrompts::MoveReply reply = m_prompts.askToMove(QFileInfo(image).absolutePath());
    switch (reply.answer) {
    case MoveToApplicationsPrompts::MoveAnswer::doNotMove:
        // Only an explicit refusal can silence the offer; a dismissed prompt stores nothing, and
        // the next run may ask again.
        if (reply.dontAskAgain)
            m_settings.setValue(QLatin1String(suppressedKey), true);
        co_return Outcome::notMoved;
    case MoveToApplicationsPrompts::MoveAnswer::move:
        // The callee takes the context by reference across its suspension. That holds because
        // check() has its own copy, which stays in this coroutine's frame until the await ends.
        co_return co_await moveToApplications(context);
    case MoveToApplicationsPrompts::MoveAnswer::dismissed:
        break;
    }
    co_return Outcome::notMoved;
}

QCoro::Task<MoveToApplications::Outcome> MoveToApplications::moveToApplications(const MoveContext& context)
{
    const QString source = context.appImage->imagePath;
    const QString folder = install_location::applicationsFolder(context.homePath);
    QString error;
    if (!ensureFolder(folder, &error)) {
        m_prompts.showError(QLatin1String(errorMessage), error);
        co_return Outcome::failed;
    }
    const QString name = QFileInfo(source).fileName();
    const QString destination = folder + QLatin1Char('/') + name;
    // rename() replaces an existing file without asking, so the user's consent has to come first.
    if (exists(destination) && !m_prompts.confirmReplace(name))
        co_return Outcome::notMoved;

    // One rename replaces the old copy, if any, when both lie on one file
    // system and the source's folder lets us; otherwise a finished copy does.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0) {
        // This object may be destroyed while the copy runs. Past the co_await no member may be
        // touched until self has been found non-null.
        QPointer<MoveToApplications> self(this);
        // The worker gets its own copies of the copier and both paths, so it never reaches into
        // this object from another thread.
        const Copier copier = m_copier;
        const auto copyOnWorker = [copier, source, destination] {
            CopyResult result;
            result.copied = copier(source, destination, &result.error);
            return result;
        };
        // Named, not a temporary of the co_await: GCC destroys such a
        // capturing temporary twice in a coroutine frame.
        QFuture<CopyResult> copying = QtConcurrent::run(copyOnWorker);
        const CopyResult copy = co_await copying;
        if (!self)
            co_return Outcome::failed;
        // A failed copy returns before the unlink below, so the source is still there to run from
        // next time.
        if (!copy.copied) {
            m_prompts.showError(QLatin1String(errorMessage), copy.error);
            co_return Outcome::failed;
        }
        // Two copies are better than none: a source we cannot remove stays.
        ::unlink(QFile::encodeName(source).constData());
    }
    co_return relaunchMovedCopy(destination, context);
}

MoveToApplications::Outcome MoveToApplications::relaunchMovedCopy(const QString& destination, const MoveContext& context)
{
    QString error;
    // The move is already done here and is not undone when the start fails: the file stays in
    // ~/Applications and this process keeps running.
    if (!relaunch::start(m_starter, destination, context.arguments, context.environment,
            context.appImage ? context.appImage->mountPath : QString(), &error)) {
        m_prompts.showError(QLatin1String(relaunchErrorMessage), error);
        return Outcome::failed;
    }
    m_quit();
    return Outcome::relaunched;
}
