#pragma once

// The identity the browser presents before anyone signs in.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace protocol {

struct IdentityStub {
    std::string sub;
    std::string email;
    std::vector<std::string> roles;
    std::vector<std::string> capabilities;
    bool logged_in = false;

    friend bool operator==(const IdentityStub&, const IdentityStub&) = default;
};

// ".invalid" is reserved and never resolves, so the guest address can never reach a real mailbox
// or collide with a host on the local network (as ".local" could through multicast DNS).
inline constexpr std::string_view kGuestEmail = "guest@tamberlyx.invalid";

[[nodiscard]] IdentityStub guest_identity();

// {"sub", "email", "roles", "capabilities", "loggedIn"}
[[nodiscard]] nlohmann::ordered_json to_json(const IdentityStub& identity);

}  // namespace protocol
