#pragma once

// The disk use of the history database that its design guarantees: per
// server, the policy's estimate (RetentionPolicy::estimatedBytes, the daily
// level's forever left out as the estimate leaves it out) with the
// full-detail level counted at the server's own poll rate, since the estimate
// counts one sample a minute, plus a quarter. The store's tests and
// benchmarks hold the database to it at every age.

#include "model/RetentionPolicy.h"

namespace sizebound {

constexpr double margin = 0.25;

inline double bytesPerServer(const RetentionPolicy& policy, double pollSeconds)
{
    const std::array<double, 4> levels = policy.estimatedLevelBytes();
    const double rawAtPollRate = levels[0] * (60.0 / pollSeconds);
    return (policy.estimatedBytes() - levels[0] + rawAtPollRate) * (1.0 + margin);
}

} // namespace sizebound
