#pragma once

// Update packages are trusted only when their detached signature verifies against the key built
// into the application: an Ed25519 signature over the package (or over its BLAKE2b-512 digest),
// plus a second signature binding the trusted comment to the first.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "orlaya/result.h"

namespace orlaya::updates {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// `configured` is Base64 of the two-line key file: a comment line, then Base64 of "Ed" + key id +
// the 32-byte key.
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view configured);

// `signature_base64` is Base64 of the four-line signature file as the release document carries
// it. Every failure text mentions the signature, so the chrome can tell the user what failed.
[[nodiscard]] Result<void> verify_package(std::string_view package,
                                          std::string_view signature_base64, const PublicKey& key);

}  // namespace orlaya::updates
