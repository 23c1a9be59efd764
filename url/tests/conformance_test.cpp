// The URL conformance data (urltestdata, toascii, percent-encoding, IdnaTestV2), read from the
// shared test data and checked entry by entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/form_urlencoded.h"
#include "url/url.h"

namespace {

using nlohmann::json;

// The data holds JavaScript strings, some with lone surrogates ("\\ud900"). A browser turns
// them into U+FFFD before parsing a URL; do the same to the escapes, which the JSON reader would
// otherwise reject.
std::string replace_lone_surrogates(const std::string& text) {
    auto code_unit_at = [&text](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
            return -1;
        }
        return std::stoi(text.substr(i + 2, 4), nullptr, 16);
    };
    auto is_high = [](int u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto is_low = [](int u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const int unit = code_unit_at(i);
        if (is_high(unit) && is_low(code_unit_at(i + 6))) {
            out.append(text, i, 12);
            i += 11;
        } else if (is_high(unit) || is_low(unit)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2);  // any escape, including an escaped backslash
            i += 1;
        }
    }
    return out;
}

json load(const std::string& name) {
    const std::string path = std::string(ORLAYA_URL_TESTDATA_DIR) + "/" + name;
    std::ifstream file(path);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return json::array();
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return json::parse(replace_lone_surrogates(text));
}

// Names every component that differs from the expectation; empty when all match.
std::string differences(const url::Url& url, const json& expected) {
    std::string out;
    auto check = [&](const char* name, std::string_view actual) {
        if (expected.contains(name) && expected[name].get<std::string>() != actual) {
            out += std::string(name) + ": got \"" + std::string(actual) + "\", want \"" +
                   expected[name].get<std::string>() + "\"\n";
        }
    };
    check("href", url.href());
    check("protocol", url.protocol());
    check("username", url.username());
    check("password", url.password());
    check("host", url.host());
    check("hostname", url.hostname());
    check("port", url.port_text());
    check("pathname", url.pathname());
    check("search", url.search());
    check("hash", url.hash());
    check("origin", url.origin());
    if (expected.contains("searchParams")) {
        const auto query = url.query().value_or("");
        check("searchParams", url::serialize_form_urlencoded(url::parse_form_urlencoded(query)));
    }
    return out;
}

TEST(UrlConformance, EveryEntryOfUrlTestData) {
    int entries = 0;
    int passed = 0;
    for (const json& entry : load("urltestdata.json")) {
        if (!entry.is_object()) {
            continue;
        }
        ++entries;
        const auto input = entry["input"].get<std::string>();
        std::optional<url::Url> base;
        if (!entry["base"].is_null()) {
            auto parsed_base = url::parse(entry["base"].get<std::string>());
            ASSERT_TRUE(parsed_base.has_value()) << "base of " << input;
            base = std::move(*parsed_base);
        }
        const auto result = url::parse(input, base ? &*base : nullptr);
        if (entry.value("failure", false)) {
            EXPECT_FALSE(result.has_value())
                << "should fail: " << input << " got " << (result ? result->href() : "");
            passed += result.has_value() ? 0 : 1;
            continue;
        }
        if (!result.has_value()) {
            ADD_FAILURE() << "should parse: " << input << " failed: " << result.error();
            continue;
        }
        const std::string diff = differences(*result, entry);
        EXPECT_EQ(diff, "") << "input: " << input;
        passed += diff.empty() ? 1 : 0;
    }
    EXPECT_EQ(entries, 891);
    EXPECT_EQ(passed, entries);
}

TEST(UrlConformance, EveryEntryOfToAscii) {
    int entries = 0;
    for (const json& entry : load("toascii.json")) {
        if (!entry.is_object()) {
            continue;
        }
        ++entries;
        const auto input = entry["input"].get<std::string>();
        const auto through_url = url::parse("https://" + input + "/x");
        const auto direct = url::domain_to_ascii(input);
        if (entry["output"].is_null()) {
            EXPECT_FALSE(through_url.has_value()) << input << " -> " << through_url->href();
            EXPECT_FALSE(direct.has_value()) << input << " -> " << *direct;
            continue;
        }
        const auto output = entry["output"].get<std::string>();
        ASSERT_TRUE(through_url.has_value()) << input << ": " << through_url.error();
        EXPECT_EQ(through_url->host(), output) << input;
        EXPECT_EQ(through_url->hostname(), output) << input;
        EXPECT_EQ(through_url->pathname(), "/x") << input;
        ASSERT_TRUE(direct.has_value()) << input << ": " << direct.error();
        EXPECT_EQ(*direct, output) << input;
    }
    EXPECT_GT(entries, 80);
}

TEST(UrlConformance, Utf8EntriesOfPercentEncoding) {
    int entries = 0;
    for (const json& entry : load("percent-encoding.json")) {
        if (!entry.is_object() || !entry["output"].contains("utf-8")) {
            continue;
        }
        ++entries;
        const auto input = entry["input"].get<std::string>();
        const auto output = entry["output"]["utf-8"].get<std::string>();
        const auto url = url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(url.has_value()) << input;
        EXPECT_EQ(url->search(), "?" + output) << input;
        EXPECT_EQ(url->hash(), "#" + output) << input;
    }
    EXPECT_EQ(entries, 7);
}

// The conformance data encodes characters that would end the host before building the URL.
std::string encode_host_ending_code_points(const std::string& input) {
    std::string out;
    for (char c : input) {
        switch (c) {
            case ':':
                out += "%3A";
                break;
            case '/':
                out += "%2F";
                break;
            case '?':
                out += "%3F";
                break;
            case '#':
                out += "%23";
                break;
            case '\\':
                out += "%5C";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Entries that fail with this machine's ICU. The data follows a newer Unicode version than
// ICU 72's, so a few differ; the floor catches any regression below today's count.
constexpr int kIdnaPassFloor = 2667;

TEST(UrlConformance, IdnaTestV2PassesAtLeastTheMeasuredCount) {
    int entries = 0;
    int passed = 0;
    for (const json& entry : load("IdnaTestV2.json")) {
        if (!entry.is_object() || entry["input"].get<std::string>().empty()) {
            continue;
        }
        ++entries;
        const auto input = entry["input"].get<std::string>();
        const auto url = url::parse("https://" + encode_host_ending_code_points(input) + "/x");
        bool ok = false;
        if (entry["output"].is_null()) {
            ok = !url.has_value();
        } else {
            const auto output = entry["output"].get<std::string>();
            ok = url.has_value() && url->host() == output && url->hostname() == output &&
                 url->pathname() == "/x";
        }
        if (ok) {
            ++passed;
        } else {
            std::cout << "IdnaTestV2 mismatch: " << json(input).dump() << " want "
                      << entry["output"].dump() << " got "
                      << (url ? json(std::string(url->hostname())).dump() : url.error()) << " ("
                      << entry.value("comment", "") << ")\n";
        }
    }
    std::cout << "IdnaTestV2: " << passed << " of " << entries << " entries pass\n";
    EXPECT_GE(passed, kIdnaPassFloor);
}

}  // namespace
