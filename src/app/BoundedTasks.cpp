/*
 * Starts a fixed number of lanes that share one counter, each pulling the next index when its
 * current work ends, and then awaits the lanes in turn.
 */
#include "app/BoundedTasks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One lane: takes the next index until none is left.
QCoro::Task<> lane(std::shared_ptr<qsizetype> next, qsizetype count,
    std::function<QCoro::Task<>(qsizetype index)> work)
{
    while (*next < count) {
        const qsizetype index = (*next)++;
        co_await work(index);
    }
}

} // namespace

QCoro::Task<> runBounded(qsizetype count, int limit, std::function<QCoro::Task<>(qsizetype index)> work)
{
    auto next = std::make_shared<qsizetype>(0);
    std::vector<QCoro::Task<>> lanes;
    // A limit of 0 or less still gives one lane, and a count of 2 with a limit of 8 gives two.
    const qsizetype width = std::min<qsizetype>(std::max(limit, 1), count);
    lanes.reserve(std::size_t(std::max<qsizetype>(width, 0)));
    for (qsizetype i = 0; i < width; ++i)
        lanes.push_back(lane(next, count, work));
    for (QCoro::Task<>& running : lanes)
        co_await running;
}
