/*
 * Checks update packages against a built-in Ed25519 key using OpenSSL. The configured key and the
 * signature file are each Base64 of a small text file whose second line is itself Base64 of an
 * algorithm tag, an eight-byte key id and the key or signature bytes. verify_package matches the
 * key id and verifies the package or its BLAKE2b-512 digest. It then verifies a second signature
 * over that signature plus the trusted comment.
 */
#include "updates/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "orlaya/text.h"

namespace orlaya::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line, so
// "a\nb\n" gives two lines while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Ed25519 hashes internally, so it goes through one-shot DigestVerify with no digest named; any
// setup failure counts as a failed verification.
bool ed25519_verify(const PublicKey& key, std::string_view message, std::string_view signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                   EVP_blake2b512(), nullptr) != 1 ||
        size != 64) {
        return fail("Update signature could not be checked: BLAKE2b-512 is unavailable");
    }
    return digest;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
    text = trim(text);
    // Trimmed text must consist of whole 4-character groups: "QQ==" passes, "QQ=" does not.
    if (text.empty() || text.size() % 4 != 0) {
        return fail("not valid Base64");
    }
    size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // EVP_DecodeBlock accepts stray padding ("===="), so the alphabet is checked here.
    for (char c : text.substr(0, text.size() - padding)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') {
            return fail("not valid Base64");
        }
    }
    std::string out(text.size() / 4 * 3, '\0');
    int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
    // For "QQ==", EVP_DecodeBlock returns 3 and the padding is 2, which leaves 1 byte; a result no
    // larger than the padding is refused.
    if (size < 0 || static_cast<size_t>(size) <= padding) {
        return fail("not valid Base64");
    }
    // EVP_DecodeBlock counts padding as zero bytes.
    out.resize(static_cast<size_t>(size) - padding);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view configured) {
    auto file = base64_decode(configured);
    if (!file) {
        return fail("Update pubkey is not valid: " + file.error());
    }
    auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
        return fail("Update pubkey is not valid: expected a comment line and a key line");
    }
    auto line = base64_decode(lines[1]);
    // The 42 bytes are the 2-byte "Ed" tag, the 8-byte key id and the 32-byte key, which are
    // copied out below.
    if (!line || line->size() != 42 || !line->starts_with("Ed")) {
        return fail("Update pubkey is not valid: the key line is not an Ed25519 key");
    }
    PublicKey key;
    std::copy_n(line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(line->begin() + 10, 32, key.key.begin());
    return key;
}

Result<void> verify_package(std::string_view package, std::string_view signature_base64,
                            const PublicKey& key) {
    // Each Base64 layer is decoded separately, and a failure at the outer layer keeps its own
    // reason in the message.
    auto file = base64_decode(signature_base64);
    if (!file) {
        return fail("Update signature is not valid: " + file.error());
    }
    auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return fail("Update signature is not valid: expected four lines with two comments");
    }
    auto line = base64_decode(lines[1]);
    // The 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature.
    if (!line || line->size() != 74) {
        return fail("Update signature is not valid: the signature line has the wrong size");
    }
    std::string_view algorithm = std::string_view(*line).substr(0, 2);
    // "Ed" signs the package itself; "ED" signs its BLAKE2b-512 digest.
    if (algorithm != "Ed" && algorithm != "ED") {
        return fail("Update signature uses an unknown algorithm");
    }
    // Compared as bytes: plain char is signed, so ids with high bits would never match.
    if (std::memcmp(key.key_id.data(), line->data() + 2, key.key_id.size()) != 0) {
        return fail(
            "Update signature was made with another key (key id does not match the pubkey)");
    }
    std::string_view signature = std::string_view(*line).substr(10, 64);
    std::string digest;
    std::string_view message = package;
    if (algorithm == "ED") {
        auto hashed = blake2b512(package);
        if (!hashed) {
            return fail(hashed.error());
        }
        digest = std::move(*hashed);
        message = digest;
    }
    if (!ed25519_verify(key, message, signature)) {
        return fail("Update signature verification failed: the package does not match");
    }
    // The fourth line is plain Base64 of a bare 64-byte signature, with no tag and no key id.
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) {
        return fail("Update signature is not valid: the trusted comment's signature is malformed");
    }
    // The second signature covers the 64 signature bytes followed by the comment text after its
    // prefix, so a comment cannot be altered or moved to another signature.
    std::string signed_comment(signature);
    signed_comment += lines[2].substr(kTrusted.size());
    if (!ed25519_verify(key, signed_comment, *global)) {
        return fail("Update signature verification failed: the trusted comment does not match");
    }
    return {};
}

}  // namespace orlaya::updates
