#pragma once

// Test-side signing: a fresh Ed25519 key per test and signature files in the format the updater
// reads, made with OpenSSL so the verifier is checked against an independent signer.

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orlaya/base64.h"

#include "updates/signature.h"

namespace orlaya::updates::testing {

class TestKey {
public:
    // High bits set in the default id, as in real ids.
    explicit TestKey(std::string key_id = "\x01\x82\x03\xf4\x05\x96\x07\xa8")
        : key_id_(std::move(key_id)) {
        EVP_PKEY* raw = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
            throw std::runtime_error("Ed25519 key generation failed");
        }
        key_.reset(raw);
    }

    // Base64 of the two-line public key file, as the deployment profile holds it.
    std::string configured_public_key() const {
        std::string raw(32, '\0');
        size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        std::string file =
            "untrusted comment: test key\n" + base64_encode("Ed" + key_id_ + raw) + "\n";
        return base64_encode(file);
    }

    std::string sign_raw(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        std::string signature(64, '\0');
        size_t size = signature.size();
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        return signature;
    }

    // Base64 of the four-line signature file; "ED" signs the BLAKE2b-512 digest of the package.
    std::string signature_file(std::string_view package, bool prehashed = false,
                               std::string trusted = "timestamp:1 file:package.tar.gz") const {
        std::string message(package);
        if (prehashed) {
            message.assign(64, '\0');
            unsigned int size = 0;
            EVP_Digest(package.data(), package.size(),
                       reinterpret_cast<unsigned char*>(message.data()), &size, EVP_blake2b512(),
                       nullptr);
        }
        std::string signature = sign_raw(message);
        std::string global = sign_raw(signature + trusted);
        std::string file = "untrusted comment: signature from test key\n" +
                           base64_encode((prehashed ? "ED" : "Ed") + key_id_ + signature) + "\n" +
                           "trusted comment: " + trusted + "\n" + base64_encode(global) + "\n";
        return base64_encode(file);
    }

private:
    std::string key_id_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace orlaya::updates::testing
