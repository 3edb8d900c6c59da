/*
 * Settles the cheap cases first: malformed, hostless or credential-bearing URLs fail, https
 * passes, and plain http passes only for localhost or a literal loopback address such as
 * 127.0.0.1.
 */
#include "update/UpdateUrls.h"

#include <QHostAddress>

bool isPermittedUpdateUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only literal addresses parse here; another host name gives a null address and is refused
    // without a DNS lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
