#pragma once

// Diagnostic lines of the history store go to standard output, one line each.

#include <QString>

namespace storelog {

void line(const QString& text);

} // namespace storelog
