/*
 * Gives each failure of a daemon operation a sentence for the user, a bare kind name and a fuller
 * text for developers. A static factory fixes the kind and its payload, and the constructor builds
 * the user's sentence once and stores it as bytes for what(). errorDebugText accepts any
 * std::exception: it finds the real type at run time, spells out the kind and details of daemon
 * and SSH errors, and falls back on what() for the rest. A new kind needs a sentence in
 * errorDescription and a name in kindName, or both texts come out empty.
 */
#include "daemon/DalvernError.h"

#include "ssh/SSHError.h"

// errorDescription reads m_kind and m_payload, so it is called in the body, after both are set.
// what() is noexcept and returns a plain pointer, so it hands out the buffer of m_what, which
// stays valid only as long as this error object lives.
DalvernError::DalvernError(Kind kind, QString payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
{
    m_what = errorDescription().toStdString();
}

DalvernError DalvernError::resourceNotFound(const QString& fileName) { return { Kind::resourceNotFound, fileName }; }
DalvernError DalvernError::installFailed(const QString& installerOutput) { return { Kind::installFailed, installerOutput }; }
DalvernError DalvernError::queryFailed(const QString& text) { return { Kind::queryFailed, text }; }
DalvernError DalvernError::sudoNotPermitted(const QString& user) { return { Kind::sudoNotPermitted, user }; }
DalvernError DalvernError::sudoUnavailable(const QString& user) { return { Kind::sudoUnavailable, user }; }
// A kind with nothing to name passes an empty payload, and errorDebugText then leaves out the
// brackets.
DalvernError DalvernError::sudoRejected() { return { Kind::sudoRejected, {} }; }
DalvernError DalvernError::sudoNeedsTTY(const QString& user) { return { Kind::sudoNeedsTTY, user }; }
DalvernError DalvernError::sudoPromptBusy() { return { Kind::sudoPromptBusy, {} }; }
DalvernError DalvernError::cancelled() { return { Kind::cancelled, {} }; }
DalvernError DalvernError::otherAccount(const QString& owner) { return { Kind::otherAccount, owner }; }

QString DalvernError::errorDescription() const
{
    switch (m_kind) {
    case Kind::resourceNotFound:
        return QStringLiteral("Bundled resource not found: ") + m_payload;
    case Kind::installFailed:
        return QStringLiteral("Installation failed: ") + m_payload;
    case Kind::queryFailed:
        return QStringLiteral("Query failed: ") + m_payload;
    case Kind::sudoNotPermitted:
        return m_payload
            + QStringLiteral(" isn't allowed to use sudo on this server. Sign in as root, or give the account sudo rights.");
    case Kind::sudoUnavailable:
        return QStringLiteral("The daemon needs root, but sudo isn't installed and ") + m_payload
            + QStringLiteral(" isn't root. Sign in as root instead.");
    case Kind::sudoRejected:
        return QStringLiteral("The server rejected the sudo password.");
    // Without a user name the line shows ACCOUNT for the reader to replace, since an empty one
    // would leave a sudoers line that names nobody. For the user deploy it reads `Defaults:deploy
    // !requiretty`.
    case Kind::sudoNeedsTTY:
        // visudo checks the line before it takes effect and makes the file 0440.
        return QStringLiteral("sudo on this server requires a terminal (requiretty), so Tarnel can't hand it a password. "
                              "In a terminal on the server, run `sudo visudo -f /etc/sudoers.d/tarnel`, add the line "
                              "`Defaults:%1 !requiretty`, save, and try again.")
            .arg(m_payload.isEmpty() ? QStringLiteral("ACCOUNT") : m_payload);
    case Kind::sudoPromptBusy:
        return QStringLiteral("Another server is already waiting for a sudo password. Answer that prompt first, then try again.");
    case Kind::cancelled:
        return QStringLiteral("Cancelled \u2014 nothing was changed on the server.");
    // One arg call fills both places marked %1, so the owner, or the word unknown, appears twice.
    case Kind::otherAccount:
        return QStringLiteral("Tarnel Daemon installed by another account (%1): only that account can remove it. "
                              "Remove the server without its daemon, or sign in as %1.")
            .arg(m_payload.isEmpty() ? QStringLiteral("unknown") : m_payload);
    }
    // Reached only if m_kind holds a value outside the enumerators. The switch has no default, so
    // a compiler can warn about a kind without a case.
    return {};
}

QString DalvernError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::resourceNotFound:
        return QStringLiteral("resourceNotFound");
    case Kind::installFailed:
        return QStringLiteral("installFailed");
    case Kind::queryFailed:
        return QStringLiteral("queryFailed");
    case Kind::sudoNotPermitted:
        return QStringLiteral("sudoNotPermitted");
    case Kind::sudoUnavailable:
        return QStringLiteral("sudoUnavailable");
    case Kind::sudoRejected:
        return QStringLiteral("sudoRejected");
    case Kind::sudoNeedsTTY:
        return QStringLiteral("sudoNeedsTTY");
    case Kind::sudoPromptBusy:
        return QStringLiteral("sudoPromptBusy");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::otherAccount:
        return QStringLiteral("otherAccount");
    }
    return {};
}

namespace {

// Backslashes are doubled before quotes are escaped. In the other order the backslash added before
// a quote would be doubled as well, and the quote would then seem to end the text. For example,
// a\b"c becomes "a\\b\"c".
QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString sshKindName(SSHError::Kind kind)
{
    switch (kind) {
    case SSHError::Kind::commandFailed:
        return QStringLiteral("commandFailed");
    case SSHError::Kind::missingPassword:
        return QStringLiteral("missingPassword");
    case SSHError::Kind::askpassUnavailable:
        return QStringLiteral("askpassUnavailable");
    case SSHError::Kind::invalidPassword:
        return QStringLiteral("invalidPassword");
    case SSHError::Kind::outputTooLarge:
        return QStringLiteral("outputTooLarge");
    }
    return {};
}

} // namespace

QString errorDebugText(const std::exception& error)
{
    // The cast is made on a pointer, so another type gives null and the next check runs; a cast to
    // a reference would throw std::bad_cast.
    if (const auto* daemon = dynamic_cast<const DalvernError*>(&error)) {
        const QString kind = QStringLiteral("DalvernError.") + DalvernError::kindName(daemon->kind());
        return daemon->payload().isEmpty() ? kind : kind + QLatin1Char('(') + quoted(daemon->payload()) + QLatin1Char(')');
    }
    if (const auto* ssh = dynamic_cast<const SSHError*>(&error)) {
        const QString kind = QStringLiteral("SSHError.") + sshKindName(ssh->kind());
        switch (ssh->kind()) {
        case SSHError::Kind::commandFailed:
            // arg fills in the exit code before the error output is appended, so a %1 inside the
            // server's text stays as it is.
            return kind + QStringLiteral("(exitCode: %1, stderr: ").arg(ssh->exitCode()) + quoted(ssh->stderrText())
                + QLatin1Char(')');
        case SSHError::Kind::missingPassword:
            return kind + QLatin1Char('(') + quoted(ssh->missingLogin()) + QLatin1Char(')');
        case SSHError::Kind::outputTooLarge:
            return kind + QStringLiteral("(limit: %1 bytes)").arg(ssh->outputLimit());
        // The remaining kinds, askpassUnavailable and invalidPassword, are told by their name
        // alone.
        default:
            return kind;
        }
    }
    return QString::fromUtf8(error.what());
}
