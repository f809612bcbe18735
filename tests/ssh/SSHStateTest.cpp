#include "ssh/SSHState.h"

#include <gtest/gtest.h>

namespace vyr::ssh {
namespace {

TEST(SSHStateTest, TextsRoundTripAndOnlyExactTextsMakeAState) {
    EXPECT_EQ(textOf(SSHState::online), "online");
    EXPECT_EQ(textOf(SSHState::offline), "offline");
    EXPECT_EQ(textOf(SSHState::error), "error");
    for (SSHState state : {SSHState::online, SSHState::offline, SSHState::error})
        EXPECT_EQ(sshStateFromText(textOf(state)), state);
    for (const char* text : {"Online", "ONLINE", " online", "offline\n", "", "erreur"})
        EXPECT_EQ(sshStateFromText(text), std::nullopt) << text;
}

} // namespace
} // namespace vyr::ssh
