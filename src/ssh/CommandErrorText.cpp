/*
 * Picks an exception's display text, preferring an SSHError's own description over what().
 */
#include "ssh/CommandErrorText.h"

#include "ssh/SSHError.h"

QString commandErrorDescription(const std::exception& error)
{
    if (const auto* ssh = dynamic_cast<const SSHError*>(&error))
        return ssh->errorDescription();
    // ProcessLaunchError stores its text through toStdString, which is UTF-8, so decode likewise.
    return QString::fromUtf8(error.what());
}
