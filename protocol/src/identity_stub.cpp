/*
 * Builds the fixed logged-out guest identity and writes any identity as ordered JSON, whose
 * members come out in the order listed, with the flag under the key loggedIn.
 */
#include "protocol/identity_stub.h"

namespace protocol {

IdentityStub guest_identity() {
    return {
        .sub = "guest",
        .email = std::string(kGuestEmail),
        .roles = {"public"},
        .capabilities = {"browse:basic", "ai:local", "sso:ecosystem"},
        .logged_in = false,
    };
}

nlohmann::ordered_json to_json(const IdentityStub& identity) {
    return {
        {"sub", identity.sub},
        {"email", identity.email},
        {"roles", identity.roles},
        {"capabilities", identity.capabilities},
        {"loggedIn", identity.logged_in},
    };
}

}  // namespace protocol
