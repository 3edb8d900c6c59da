/*
 * Returns values fixed at compile time; each macro must expand to a string literal for
 * QStringLiteral to accept it.
 */
#include "update/BuildInfo.h"

namespace build_info {

QString version()
{
    return QStringLiteral(TARNEL_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(TARNEL_BUILD_NUMBER);
}

QString updateFeedUrl()
{
    return QStringLiteral(TARNEL_UPDATE_FEED_URL);
}

QString updatePublicKey()
{
    return QStringLiteral(TARNEL_UPDATE_PUBLIC_KEY);
}

} // namespace build_info
