#pragma once

// The free texts a stats sample keeps from a server's answer (names, ids,
// image references, paths, status texts), cut to lengths no ordinary server
// reaches. Without a bound one text could fill the whole answer: stored with
// every sample, walked by every view that draws it.
//
// A cut keeps the first units of the text and never splits a surrogate pair,
// so the same text always gives the same cut: names still match across polls.
// Texts that only differ past their bound become equal; where a text is a key
// (a mount point), the parser keeps one entry per cut text.

#include <QString>
#include <QStringView>

namespace text_bounds {

// Container ids: Docker's are 64 hex digits (docker ps prints the first 12).
inline constexpr qsizetype idLength = 64;
// Names and short texts: container names (Kubernetes' generated ones stay
// near 200), volume names and drivers, container status, uptime.
inline constexpr qsizetype nameLength = 256;
// Image references: Docker's longest (a 255-character name, a 128-character
// tag and a digest) fits whole.
inline constexpr qsizetype imageLength = 512;
// Paths: mount points, file system sources (an NFS "host:/export"), volume
// mount points.
inline constexpr qsizetype pathLength = 512;

} // namespace text_bounds

// The text's first maxLength UTF-16 units, or one fewer where the last one
// would be the first half of a surrogate pair.
QStringView boundedView(QStringView text, qsizetype maxLength);
QString boundedText(QString text, qsizetype maxLength);
