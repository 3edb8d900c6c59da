#pragma once

#include <QString>

// ssh's verdict on one endpoint of a failed run: the host key it was offered
// in that run's own key exchange is none of the keys pinned for the endpoint,
// one that the user's files mark as revoked, or a key without a certificate
// from the authority that vouches for the endpoint.
struct HostKeyChange {
    // The server itself, or the jump host in front of it.
    enum class Hop { target, jump };
    // changed: the key can be trusted in place of the pinned ones. revoked:
    // an @revoked line or the RevokedHostKeys file names it (or the authority
    // of its certificate); it is never to be trusted, and the pins stay as
    // they are. uncertified: nothing pins a key for the endpoint, an
    // @cert-authority line vouches for it, and the key came without a
    // certificate from that authority (the user's own ssh would ask before
    // taking it, as for a host it never met); it is not trusted from here.
    enum class Verdict { changed, revoked, uncertified };

    Hop hop = Hop::target;
    QString name;       // the endpoint's known_hosts name, as ssh looked it up
    QString offeredKey; // "TYPE BASE64"; for a certificate, the plain key inside it
    Verdict verdict = Verdict::changed;

    bool operator==(const HostKeyChange&) const = default;
};
