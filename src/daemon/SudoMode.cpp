/*
 * Turns the chosen form into a command prefix and its matching input: sudo -S reads the password
 * up to the newline added here.
 */
#include "daemon/SudoMode.h"

QString SudoMode::prefix() const
{
    switch (m_form) {
    case Form::root:
        return {};
    case Form::passwordless:
        return QStringLiteral("sudo -n ");
    case Form::password:
        return QStringLiteral("sudo -k -S -p '' ");
    }
    return {};
}

std::optional<QByteArray> SudoMode::standardInput() const
{
    if (m_form != Form::password)
        return std::nullopt;
    return m_password.toUtf8() + '\n';
}
