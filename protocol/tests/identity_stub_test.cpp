/*
 * Pins the exact JSON text of the guest identity, so any change to a value, the member order or
 * the capability order fails here.
 */
#include "protocol/identity_stub.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(GuestIdentity, IsALoggedOutGuestWithThePublicCapabilitiesInOrder) {
    EXPECT_EQ(to_json(guest_identity()).dump(),
              R"({"sub":"guest","email":"guest@tamberlyx.invalid","roles":["public"],)"
              R"("capabilities":["browse:basic","ai:local","sso:ecosystem"],"loggedIn":false})");
}

}  // namespace
}  // namespace protocol
