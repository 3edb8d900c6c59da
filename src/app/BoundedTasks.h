#pragma once

// Runs many pieces of work with at most a few under way at once: the daemon
// sync and the policy push reach hundreds of servers, and one SSH client per
// server at a time would exhaust descriptors and starve the live polls.

#include <QCoroTask>

#include <functional>

// Runs work(0) ... work(count - 1), at most `limit` at a time, each started
// as soon as an earlier one ends, in index order; returns when all have
// ended. The work function must not be a coroutine itself: it returns the
// task of one.
QCoro::Task<> runBounded(qsizetype count, int limit, std::function<QCoro::Task<>(qsizetype index)> work);
