#pragma once

// A test suite against two loopback sshd servers, a target and a jump host,
// started once for the whole suite. Each test's SetUp should assert that
// startError is empty.

#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <optional>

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

    // Runs "echo ok" on `server` (on a fresh connection if `fresh`): the
    // error it failed with, none if it succeeded.
    static std::optional<SSHError> runFailing(SSHService& service, const Server& server, bool fresh)
    {
        try {
            runTask(service.execute(QStringLiteral("echo ok"), server, 20.0, std::nullopt, std::nullopt, fresh));
        } catch (const SSHError& error) {
            return error;
        }
        return std::nullopt;
    }

    static inline SshdFixture* target = nullptr;
    static inline SshdFixture* jump = nullptr;
    static inline QString startError;
};
