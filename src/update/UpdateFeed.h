#pragma once

// The signed update feed: one JSON document,
//
//   {"signed": "<base64 of the inner JSON bytes>",
//    "signature": "<base64 Ed25519 signature of those bytes>"}
//
// whose inner document names the newest release:
//
//   {"version": "1.4.2", "build": "57", "published": "2025-03-01T12:00:00Z",
//    "notes": "…", "downloadPage": "https://…",
//    "appimage": {"url": "https://…", "size": 73400320, "sha256": "<64 hex>"}}
//
// The signature is checked against the project's public key before a single
// field of the inner document is read; anything malformed is refused as a
// whole.

#include "update/UpdateVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

struct UpdateOffer {
    UpdateVersion release;
    QDateTime published;
    QString notes;
    QUrl downloadPage;
    QUrl appImageUrl;
    qint64 appImageSize = 0;
    QByteArray appImageSha256; // 32 raw bytes
};

namespace update_feed {

// The most bytes of a feed document that are read.
inline constexpr qint64 maxDocumentBytes = 64 * 1024;
// The largest AppImage a feed may announce.
inline constexpr qint64 maxAppImageBytes = qint64(1) << 30;

// The offer of a document signed with publicKey (32 raw bytes); throws
// UpdateError naming what is wrong.
UpdateOffer read(const QByteArray& document, const QByteArray& publicKey);

} // namespace update_feed
