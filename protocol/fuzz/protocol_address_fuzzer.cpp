// The address grammar never crashes, normalising is idempotent, and parsing and classifying agree
// with normalising: whatever parses, parses the same from its canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "protocol/address.h"
#include "protocol/navigation.h"
#include "protocol/route.h"

namespace {

// Reports the failed property with the input and aborts, which the fuzzer records as a crash. The
// explicit size lets %.*s print input that has no terminator, though printing stops at an embedded
// NUL.
void require(bool condition, const char* what, std::string_view input) {
    if (!condition) {
        std::fprintf(stderr, "%s for input \"%.*s\"\n", what, static_cast<int>(input.size()),
                     input.data());
        std::abort();
    }
}

// Spelled out: the stand-in <expected> of older clang builds has no operator==.
bool same(const protocol::ParseResult<protocol::TamberlyxUri>& a,
          const protocol::ParseResult<protocol::TamberlyxUri>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Two errors compare by kind and parser message; two values compare by every field.
    return a.has_value() ? *a == *b : a.error() == b.error();
}

// Asserts the record's stated rules: a non-empty host with no ASCII capitals, and no empty path
// segments.
void check_parsed(std::string_view input, const protocol::TamberlyxUri& uri) {
    require(!uri.host.empty(), "empty host", input);
    for (char c : uri.host) {
        require(!(c >= 'A' && c <= 'Z'), "host not lower-cased", input);
    }
    for (const auto& segment : uri.path) {
        require(!segment.empty(), "empty path segment", input);
    }
    // Everything in the record is valid UTF-8, so the command can always serialise it.
    (void)protocol::to_json(uri).dump();
    (void)protocol::to_json(protocol::resolve_route(uri)).dump();
}

void check_normalized(std::string_view input, const std::string& canonical) {
    require(canonical.starts_with(protocol::kCanonicalPrefix), "not canonical", input);
    const auto again = protocol::normalize_tamberlyx_uri(canonical);
    // Normalising the canonical text must give it back unchanged.
    require(again.has_value() && *again == canonical, "normalising is not idempotent", input);
    const auto direct = protocol::parse_tamberlyx_uri(input);
    const auto from_canonical = protocol::parse_tamberlyx_uri(canonical);
    // Parsing the raw input and parsing its canonical text must agree, errors included.
    require(same(direct, from_canonical), "canonical text parses differently", input);
    if (from_canonical) {
        check_parsed(input, *from_canonical);
    }
}

// normalize_navigation may fail only for text with a custom prefix, which normalize_tamberlyx_uri
// then accepts. When both succeed, the navigation must be the custom type with the same canonical
// address.
void check_navigation(std::string_view input) {
    const auto navigation = protocol::normalize_navigation(input);
    const auto canonical = protocol::normalize_tamberlyx_uri(input);
    if (!navigation) {
        require(canonical.has_value(), "only custom addresses fail to classify", input);
        return;
    }
    if (canonical) {
        require(navigation->type == protocol::NavigationType::Tamberlyx &&
                    navigation->address == *canonical,
                "custom address classified differently", input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto canonical = protocol::normalize_tamberlyx_uri(input);
    if (canonical) {
        check_normalized(input, *canonical);
    } else {
        // Parsing normalises first, so text that does not normalise must not parse.
        require(!protocol::parse_tamberlyx_uri(input).has_value(), "parsed without normalising",
                input);
    }
    check_navigation(input);
    // libFuzzer expects 0; each property is enforced by require's abort.
    return 0;
}
