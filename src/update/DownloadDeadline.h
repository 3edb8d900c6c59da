#pragma once

// How long the AppImage download may take: its signed size at a minimum
// rate, and never less than a floor, so a server that trickles bytes just
// fast enough to dodge the stall time-out still ends.

#include <QtGlobal>

#include <chrono>

namespace update_download {

std::chrono::milliseconds deadline(qint64 signedSize, std::chrono::milliseconds floor, qint64 minimumBytesPerSecond);

} // namespace update_download
