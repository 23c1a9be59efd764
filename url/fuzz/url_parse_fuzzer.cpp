// Parsing never crashes; the fast paths change nothing (the same input taken the plain way
// gives the same URL or the same error); and a parsed URL is a fixed point: its serialisation
// parses again to the same serialisation and components, with and without a base.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fast_and_plain.h"
#include "url/url.h"

namespace {

void require(bool condition, const char* what, std::string_view input) {
    if (!condition) {
        std::fprintf(stderr, "%s for input \"%.*s\"\n", what, static_cast<int>(input.size()),
                     input.data());
        std::abort();
    }
}

void check_round_trip(std::string_view input, const url::Url& parsed) {
    const auto again = url::parse(parsed.href());
    require(again.has_value(), "serialisation does not parse", input);
    require(again->href() == parsed.href(), "serialisation is not stable", input);
    require(again->host_kind() == parsed.host_kind(), "host kind changed", input);
    require(again->path() == parsed.path() && again->query() == parsed.query() &&
                again->fragment() == parsed.fragment(),
            "components changed", input);
    // The href is ASCII: every component is percent-encoded or punycoded.
    for (char c : parsed.href()) {
        require(static_cast<unsigned char>(c) < 0x80, "non-ASCII serialisation", input);
    }
}

void check(std::string_view input, const url::Url* base) {
    const std::string difference = url::testing::fast_and_plain_difference(input, base);
    if (!difference.empty()) {
        std::fprintf(stderr, "fast and plain paths differ: %s\n", difference.c_str());
    }
    require(difference.empty(), "fast and plain paths differ", input);
    if (const auto parsed = url::parse(input, base)) {
        check_round_trip(input, *parsed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, nullptr);
    static const auto base = url::parse("https://user:pw@example.org:8080/a/b/c?q=1#f");
    check(input, &*base);
    static const auto file_base = url::parse("file:///C:/dir/file");
    check(input, &*file_base);
    static const auto opaque_base = url::parse("web+demo:opaque?q#f");
    check(input, &*opaque_base);
    return 0;
}
