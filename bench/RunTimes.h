#pragma once

// Timing helpers of the view benchmarks: runs timed one by one in
// milliseconds, and a share of them read off the sorted list.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// The value below which `share` of the values lie (0.5 the median, 1 the worst).
inline double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Runs `prepare` untimed, then times `measured`, `runs` times.
inline std::vector<double> timeRuns(int runs, const std::function<void(int)>& prepare, const std::function<void()>& measured)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        QElapsedTimer timer;
        timer.start();
        measured();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}
