#pragma once

// Diagnostic lines of the history store go to standard output, one line each,
// control characters escaped (error texts can carry server text).

#include <QString>

namespace storelog {

void line(const QString& text);

} // namespace storelog
