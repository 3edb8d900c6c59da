// Precompiled for the test programs: GoogleTest on top of Core.h.
#pragma once

#include "Core.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
