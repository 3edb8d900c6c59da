#pragma once

// One loopback sshd for all the tests of a suite: started before the first
// test, stopped after the last, so a program pays for one start. A suite's
// fixture derives from SharedSshd<Base> (Base: ::testing::Test or another
// fixture) and checks s_startError in its SetUp.
//
//   class DaemonLifecycleRemote : public SharedSshd<> { ... };

#include "support/SshdFixture.h"

#include <gtest/gtest.h>

template <typename Base = ::testing::Test>
class SharedSshd : public Base {
protected:
    static void SetUpTestSuite()
    {
        s_sshd = new SshdFixture();
        s_startError = s_sshd->start();
    }

    static void TearDownTestSuite()
    {
        delete s_sshd;
        s_sshd = nullptr;
    }

    static inline SshdFixture* s_sshd = nullptr;
    static inline QString s_startError;
};
