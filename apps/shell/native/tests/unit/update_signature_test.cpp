/*
 * Checks the update signature verifier against signature files made by an independent OpenSSL
 * signer. Each tampered package or signature part must give a specific error fragment, in both
 * signature forms. The file also checks which public key files parse_public_key accepts and that
 * the Base64 helpers round-trip and reject broken text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "update_signing.h"
#include "updates/signature.h"

namespace orlaya::updates {
namespace {

using testing::TestKey;

// The explicit length keeps the bytes after the embedded zero, which a plain C string would drop,
// and with the x's the package is 5027 bytes.
const std::string kPackage =
    std::string("package bytes \0 with a zero", 27) + std::string(5000, 'x');

// Decodes the signature file, lets `edit` change its text, and encodes it again.
std::string edited(const std::string& signature, const std::function<void(std::string&)>& edit) {
    std::string file = *base64_decode(signature);
    edit(file);
    return base64_encode(file);
}

void flip_in_line(std::string& file, int line_index, size_t byte) {
    size_t start = 0;
    for (int i = 0; i < line_index; ++i) {
        start = file.find('\n', start) + 1;
    }
    size_t end = file.find('\n', start);
    std::string line = *base64_decode(file.substr(start, end - start));
    line[byte] = static_cast<char>(line[byte] ^ 0x01);
    file.replace(start, end - start, base64_encode(line));
}

TEST(UpdateSignature, VerifiesBothFormsAndRejectsEveryTamperedPart) {
    TestKey signer;
    TestKey stranger;
    auto key = parse_public_key(signer.configured_public_key());
    ASSERT_TRUE(key) << key.error();

    for (bool prehashed : {false, true}) {
        std::string good = signer.signature_file(kPackage, prehashed);
        std::string tampered_package = kPackage;
        // Index 3000 lies in the run of x's, and XOR 0x20 turns that 'x' into 'X'.
        tampered_package[3000] ^= 0x20;
        struct Case {
            const char* name;
            std::string package;
            std::string signature;
            const char* error;  // empty: verifies
        } cases[] = {
            {"good", kPackage, good, ""},
            // The stranger's key id is the same as the signer's, so only the key itself differs.
            {"another key", kPackage, stranger.signature_file(kPackage, prehashed),
             "the package does not match"},
            {"another key id", kPackage,
             edited(good, [](std::string& f) { flip_in_line(f, 1, 5); }), "another key"},
            {"flipped byte in the package", tampered_package, good, "the package does not match"},
            {"truncated package", kPackage.substr(0, kPackage.size() - 1), good,
             "the package does not match"},
            {"flipped byte in the signature", kPackage,
             edited(good, [](std::string& f) { flip_in_line(f, 1, 20); }),
             "the package does not match"},
            {"flipped byte in the trusted comment", kPackage,
             edited(good, [](std::string& f) { f[f.find("timestamp:1") + 10] = '2'; }),
             "the trusted comment does not match"},
            {"flipped byte in the global signature", kPackage,
             edited(good, [](std::string& f) { flip_in_line(f, 3, 5); }),
             "the trusted comment does not match"},
            {"unknown algorithm", kPackage,
             edited(good, [](std::string& f) { flip_in_line(f, 1, 1); }), "unknown algorithm"},
            {"missing trusted comment", kPackage,
             edited(good,
                    [](std::string& f) { f.replace(f.find("trusted comment: "), 7, "comment"); }),
             "not valid"},
            {"not Base64", kPackage, "!!!!", "not valid"},
            {"empty", kPackage, "", "not valid"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (prehashed ? " (ED)" : " (Ed)"));
            auto verified = verify_package(c.package, c.signature, *key);
            if (std::string(c.error).empty()) {
                EXPECT_TRUE(verified) << verified.error();
            } else {
                ASSERT_FALSE(verified);
                EXPECT_NE(verified.error().find(c.error), std::string::npos) << verified.error();
                // The chrome recognises signature failures by this word.
                EXPECT_NE(verified.error().find("signature"), std::string::npos);
            }
        }
    }
}

TEST(UpdateSignature, PublicKeyIsReadFromTheConfiguredKeyFileOnly) {
    TestKey signer;
    auto key = parse_public_key(signer.configured_public_key());
    ASSERT_TRUE(key) << key.error();
    // Parsing keeps the key id exactly as TestKey wrote it, compared byte for byte.
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()),
              "\x01\x82\x03\xf4\x05\x96\x07\xa8");

    // The broken key files are rebuilt from the real one: key_line is its second line, and cutting
    // decoded_key to 41 bytes drops the last byte of the raw key.
    std::string file = *base64_decode(signer.configured_public_key());
    std::string key_line = file.substr(file.find('\n') + 1);
    std::string decoded_key = *base64_decode(key_line);
    for (const auto& [name, configured] :
         std::initializer_list<std::pair<const char*, std::string>>{
             {"key line only", base64_encode(key_line)},
             {"no comment prefix", base64_encode("comment\n" + key_line)},
             {"short key", base64_encode("untrusted comment: x\n" +
                                         base64_encode(decoded_key.substr(0, 41)) + "\n")},
             {"other algorithm", base64_encode("untrusted comment: x\n" +
                                               base64_encode("XX" + decoded_key.substr(2)) + "\n")},
             {"not Base64", "%%%%"},
         }) {
        SCOPED_TRACE(name);
        auto parsed = parse_public_key(configured);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find("pubkey"), std::string::npos) << parsed.error();
    }
}

TEST(UpdateSignature, Base64RoundTripsEveryLengthAndRejectsBrokenText) {
    std::string bytes;
    // Lengths 0 to 69 cover every remainder modulo 3, so encodings with two, one and no padding
    // characters all round-trip.
    for (int length = 0; length < 70; ++length) {
        auto decoded = base64_decode(base64_encode(bytes));
        // An empty encoding is refused rather than decoded to an empty string.
        if (length == 0) {
            EXPECT_FALSE(decoded);
        } else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded, bytes);
        }
        // The byte is appended after the check, so the pass for length n tests n bytes; for
        // example, length 7 adds 259, which is kept as the byte 3.
        bytes.push_back(static_cast<char>(length * 37));
    }
    // "abc" is not a multiple of four characters, "ab$=" has a character outside the alphabet, and
    // "a===" and "====" hold more padding than a group allows.
    for (const char* broken : {"abc", "ab$=", "a===", "===="}) {
        EXPECT_FALSE(base64_decode(broken)) << broken;
    }
}

}  // namespace
}  // namespace orlaya::updates
