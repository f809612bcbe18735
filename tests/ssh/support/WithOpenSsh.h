#pragma once

#include "tests/ssh/support/OpenSshServer.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr::testing {

// A test suite sharing one sshd, started once for the suite; each test is skipped, with the
// reason, when sshd is not installed.
template <typename Base = ::testing::Test> class WithOpenSsh : public Base {
  protected:
    static void SetUpTestSuite() { server = OpenSshServer::start(whyNot).release(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        Base::SetUp();
        if (!server)
            GTEST_SKIP() << whyNot;
    }

    static inline OpenSshServer* server = nullptr;
    static inline std::string whyNot;
};

} // namespace vyr::testing
