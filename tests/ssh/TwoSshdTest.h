#pragma once

// A test suite against two loopback sshd servers, a target and a jump host,
// started once for the whole suite. Each test's SetUp should assert that
// startError is empty.

#include "support/SshdFixture.h"

#include <gtest/gtest.h>

class TwoSshdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        target = new SshdFixture;
        jump = new SshdFixture;
        startError = SshdFixture::startAll({ target, jump });
    }

    static void TearDownTestSuite()
    {
        delete target;
        delete jump;
        target = jump = nullptr;
    }

    static inline SshdFixture* target = nullptr;
    static inline SshdFixture* jump = nullptr;
    static inline QString startError;
};
