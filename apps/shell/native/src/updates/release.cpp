/*
 * Turns the update service's answer into an offered Release or into none. fill_endpoint builds the
 * request address, and compare_versions orders dotted numbers that components parses.
 * interpret_answer checks the HTTP status, the JSON document and the version against the running
 * one. Only then does it read the package address and signature, either from a per-platform entry
 * or from the top level.
 */
#include "updates/release.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlaya::updates {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not expanded again.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

Result<std::vector<unsigned long>> components(std::string_view version) {
    std::string_view text = version;
    if (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    std::vector<unsigned long> parts;
    while (true) {
        unsigned long value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars consumes nothing at a '.', at an empty rest or at a sign, and it reports
        // values too large for unsigned long; so "1..2", "1.2." and "" all fail here.
        if (error != std::errc() || end == text.data()) {
            return fail("Update version is not valid: " + std::string(version));
        }
        parts.push_back(value);
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        if (text.empty()) {
            return parts;
        }
        // Any other character after a number, as in "1.2-beta", makes the whole text invalid.
        if (text.front() != '.') {
            return fail("Update version is not valid: " + std::string(version));
        }
        text.remove_prefix(1);
    }
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    // A missing field and a field that is not a string are treated alike.
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint_template, std::string_view target,
                          std::string_view current_version) {
    std::string url(endpoint_template);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto left = components(a);
    if (!left) {
        return fail(left.error());
    }
    auto right = components(b);
    if (!right) {
        return fail(right.error());
    }
    // Missing trailing components count as zero: "1.2" against "1.2.0" compares 1 with 1, 2 with 2
    // and 0 with 0, and gives 0.
    for (size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        unsigned long l = i < left->size() ? (*left)[i] : 0;
        unsigned long r = i < right->size() ? (*right)[i] : 0;
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

Result<std::optional<Release>> interpret_answer(long status, std::string_view body,
                                                std::string_view current_version,
                                                std::string_view platform_key) {
    if (status == 204) {
        return std::nullopt;
    }
    if (status != 200) {
        return fail("Update check failed: the update service answered HTTP status " +
                    std::to_string(status));
    }
    // With no callback and exceptions turned off, malformed input yields a discarded value instead
    // of throwing.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return fail("Update check failed: the release document is not a JSON object");
    }
    auto version = optional_text(document, "version");
    if (!version) {
        return fail("Update check failed: the release document has no version");
    }
    auto order = compare_versions(*version, current_version);
    if (!order) {
        return fail(order.error());
    }
    // A release equal to or older than the running version is not offered, and its package fields
    // are never examined.
    if (*order <= 0) {
        return std::nullopt;
    }
    Release release{*version, optional_text(document, "notes"), optional_text(document, "pub_date"),
                    "", ""};
    const nlohmann::json* source = &document;
    // When a "platforms" field exists it must be an object holding an object for platform_key;
    // without that field, the top-level url and signature stand for the single platform.
    if (auto platforms = document.find("platforms"); platforms != document.end()) {
        auto entry = platforms->is_object() ? platforms->find(platform_key) : platforms->end();
        if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
            return fail("Update check failed: the release has no package for " +
                        std::string(platform_key));
        }
        source = &*entry;
    }
    auto url = optional_text(*source, "url");
    auto signature = optional_text(*source, "signature");
    if (!url || url->empty()) {
        return fail("Update check failed: the release has no download address for " +
                    std::string(platform_key));
    }
    if (!signature || signature->empty()) {
        return fail("Update check failed: the release has no signature for " +
                    std::string(platform_key));
    }
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return release;
}

}  // namespace orlaya::updates
