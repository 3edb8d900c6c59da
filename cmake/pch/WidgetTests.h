// Precompiled for the view tests: GoogleTest on top of Widgets.h.
#pragma once

#include "Widgets.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
