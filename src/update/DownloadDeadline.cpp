/*
 * Gives a download the time its size needs at the slowest accepted rate, raised to the floor and
 * capped at what an int holds.
 */
#include "update/DownloadDeadline.h"

#include <algorithm>
#include <limits>

namespace update_download {

std::chrono::milliseconds deadline(qint64 signedSize, std::chrono::milliseconds floor, qint64 minimumBytesPerSecond)
{
    // Timers count in int milliseconds.
    constexpr qint64 longest = std::numeric_limits<int>::max();
    if (signedSize <= 0 || minimumBytesPerSecond <= 0)
        return std::min(floor, std::chrono::milliseconds(longest));
    const qint64 seconds = signedSize / minimumBytesPerSecond;
    const qint64 rest = signedSize % minimumBytesPerSecond;
    // 2500 bytes at 1000 per second give 2 s and a rest of 500, so 2500 ms; splitting avoids
    // multiplying the whole size by 1000, which could overflow.
    const qint64 milliseconds = seconds >= longest / 1000 ? longest : seconds * 1000 + rest * 1000 / minimumBytesPerSecond;
    return std::min(std::max(floor, std::chrono::milliseconds(milliseconds)), std::chrono::milliseconds(longest));
}

} // namespace update_download
