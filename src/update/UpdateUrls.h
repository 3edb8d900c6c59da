#pragma once

// Which addresses the updater may fetch from or hand to the browser: https
// only, so that nobody on the way can stall or swap what we read. Plain http
// is allowed to this machine alone (the tests' local feed server).

#include <QUrl>

bool isPermittedUpdateUrl(const QUrl& url);
