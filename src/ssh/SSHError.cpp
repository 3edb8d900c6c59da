#include "ssh/SSHError.h"

SSHError::SSHError(Kind kind)
    : m_kind(kind)
{
}

SSHError SSHError::commandFailed(int exitCode, const QString& stderrText)
{
    SSHError error(Kind::commandFailed);
    error.m_exitCode = exitCode;
    error.m_stderrText = stderrText;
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
    }
    return {};
}
