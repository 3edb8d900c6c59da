#pragma once

// What this build was made with: the project's version and build number, and
// the update feed's address and public key (both empty until the project
// publishes a feed, and then there is no updater). Set by CMake: the cache
// variables TARNEL_BUILD_NUMBER, TARNEL_UPDATE_FEED_URL and
// TARNEL_UPDATE_PUBLIC_KEY.

#include <QString>

namespace build_info {

QString version();     // "0.1.0"
QString buildNumber(); // "1"
QString updateFeedUrl();
QString updatePublicKey(); // base64 of 32 bytes

} // namespace build_info
