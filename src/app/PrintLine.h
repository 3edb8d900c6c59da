// The application model's diagnostic lines: one line to standard output, with
// control characters from server text made visible.
#pragma once

#include "model/TerminalText.h"

#include <QString>

#include <cstdio>

inline void printLine(const QString& line)
{
    terminal::printLine(stdout, line);
}
