#pragma once

#include <QString>

#include <exception>

// The user-facing description of a failed command run.
QString commandErrorDescription(const std::exception& error);
