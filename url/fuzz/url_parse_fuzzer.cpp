// Parsing never crashes, and a parsed URL is a fixed point: its serialisation parses again to
// the same serialisation and components, with and without a base.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto absolute = url::parse(input)) {
        check_round_trip(input, *absolute);
    }
    static const auto base = url::parse("https://user:pw@example.org:8080/a/b/c?q=1#f");
    if (const auto relative = url::parse(input, &*base)) {
        check_round_trip(input, *relative);
    }
    static const auto file_base = url::parse("file:///C:/dir/file");
    if (const auto relative = url::parse(input, &*file_base)) {
        check_round_trip(input, *relative);
    }
    return 0;
}
