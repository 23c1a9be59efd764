/*
 * Checks base64_encode against the well-known inputs for each padding length, and against bytes
 * that reach the last two alphabet characters.
 */
#include "orlaya/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orlaya {
namespace {

using namespace std::string_literals;

TEST(Base64, MatchesTheStandardVectors) {
    // The s suffix keeps the zero byte of "\xff\xfe\x00"s, which would otherwise end the literal
    // before the encoder sees it.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\x00"s, "//4A"},
        {"\xfb\xff\xbf"s, "+/+/"},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes), encoded) << encoded;
    }
}

}  // namespace
}  // namespace orlaya
