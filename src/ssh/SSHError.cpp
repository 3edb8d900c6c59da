/*
 * Builds the error of an SSH run and the sentence shown for it. The named constructors set the
 * fields of their kind first and store errorDescription() in m_what last, because what() returns a
 * pointer into that string and a field set later would be missing from the text. For a failed
 * command, the standard error and the clients' log are joined and filtered before the description
 * is made.
 */
#include "ssh/SSHError.h"

#include <QStringList>

SSHError::SSHError(Kind kind)
    : m_kind(kind)
{
}

QString SSHError::withoutSSHNotices(const QString& stderrText)
{
    // OpenSSH's own informational lines on standard error, printed whatever
    // the outcome: they are not the reason a command failed.
    const bool postQuantumNotice = stderrText.contains(QLatin1String("post-quantum"));
    QStringList kept;
    const QStringList lines = stderrText.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString bare = line.trimmed();
        // The prefix "** " is not specific to OpenSSH, so such lines are dropped only when
        // "post-quantum" occurs somewhere in the text.
        if (bare.startsWith(QLatin1String("Warning: Permanently added "))
            || bare.startsWith(QLatin1String("Pseudo-terminal will not be allocated"))
            || (postQuantumNotice && bare.startsWith(QLatin1String("** "))))
            continue;
        kept.append(line);
    }
    // Splitting keeps empty pieces, so a final line break survives: a notice line followed by
    // "err\n" gives "err\n", and a notice alone gives an empty text.
    return kept.size() == lines.size() ? stderrText : kept.join(QLatin1Char('\n'));
}

SSHError SSHError::commandFailed(int exitCode, const QString& stderrText, const QString& clientLog,
    std::optional<HostKeyChange> hostKeyChange)
{
    SSHError error(Kind::commandFailed);
    error.m_exitCode = exitCode;
    QString shown = stderrText;
    // Without this break the first log line would be glued to an unfinished last line of standard
    // error, and a notice there would no longer be found by its prefix.
    if (!shown.isEmpty() && !clientLog.isEmpty() && !shown.endsWith(QLatin1Char('\n')))
        shown += QLatin1Char('\n');
    error.m_stderrText = withoutSSHNotices(shown + clientLog);
    // Kept unfiltered, while m_stderrText holds both sources without the notices.
    error.m_clientLog = clientLog;
    // ssh ends with 255 on its own failures; a refused key ends it before any session.
    if (exitCode == 255)
        error.m_hostKeyChange = std::move(hostKeyChange);
    error.m_what = error.errorDescription().toStdString();
    return error;
}

SSHError SSHError::missingPassword(const QString& login)
{
    SSHError error(Kind::missingPassword);
    error.m_missingLogin = login;
    error.m_what = error.errorDescription().toStdString();
    return error;
}

SSHError SSHError::askpassUnavailable()
{
    SSHError error(Kind::askpassUnavailable);
    error.m_what = error.errorDescription().toStdString();
    return error;
}

SSHError SSHError::invalidPassword()
{
    SSHError error(Kind::invalidPassword);
    error.m_what = error.errorDescription().toStdString();
    return error;
}

SSHError SSHError::outputTooLarge(Stream stream, qsizetype limitBytes)
{
    SSHError error(Kind::outputTooLarge);
    error.m_stream = stream;
    error.m_outputLimit = limitBytes;
    error.m_what = error.errorDescription().toStdString();
    return error;
}

QString SSHError::byteSizeText(qsizetype bytes)
{
    constexpr qsizetype kib = 1024;
    constexpr qsizetype mib = 1024 * kib;
    // Only exact multiples take the larger unit, so nothing is rounded: 4194304 gives "4 MiB",
    // 1536 stays "1536 bytes". Zero divides evenly too, and the test above 0 keeps it from reading
    // "0 MiB".
    if (bytes > 0 && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    if (bytes > 0 && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString SSHError::errorDescription() const
{
    switch (m_kind) {
    case Kind::commandFailed:
        return QStringLiteral("Command failed (exit %1): ").arg(m_exitCode) + m_stderrText;
    case Kind::missingPassword:
        return QStringLiteral("Enter the SSH password for the ") + m_missingLogin + QStringLiteral(".");
    case Kind::askpassUnavailable:
        return QStringLiteral("Tarnel could not load its SSH password helper.");
    case Kind::invalidPassword:
        return QStringLiteral("Enter a single-line SSH password up to 1023 bytes long.");
    case Kind::outputTooLarge:
        return QStringLiteral("Command output too large: more than %1 on %2.")
            .arg(byteSizeText(m_outputLimit),
                m_stream == Stream::standardOutput ? QStringLiteral("standard output") : QStringLiteral("standard error"));
    }
    return {};
}
