/*
 * Builds a seeded list of address strings. One Random instance feeds generate_address_corpus,
 * which picks a scheme bucket for each address and, for web and tbx addresses, calls append_host
 * and append_path_query_fragment to append pieces to the same string. Every choice takes draws
 * from that single generator in a fixed order, so the list depends only on count and seed.
 * Reordering, adding or removing any draw changes every address after it.
 */
#include "address_corpus.h"

#include <array>
#include <string_view>

namespace url::bench {
namespace {

// splitmix64: the sequence is fixed by the seed alone, unlike the standard distributions,
// whose output differs between library versions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state once, so every below, percent or pick uses exactly one value of
    // the sequence.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be nonzero. For example, below(100) gives 0 to 99, so percent(30) is true for draws 0
    // to 29, about 30 times in 100.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool percent(unsigned p) { return below(100) < p; }
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& items) {
        // N comes from the array type, so each list's own size sets the range of the draw.
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 20> kWords = {
    "news",    "shop",  "docs",   "api",    "static", "media",    "blog",
    "account", "login", "search", "images", "video",  "download", "help",
    "forum",   "cdn",   "mail",   "maps",   "store",  "developer"};
constexpr std::array<std::string_view, 12> kSites = {
    "example", "wikipedia", "github",  "stackoverflow", "nytimes", "bbc",
    "amazon",  "reddit",    "mozilla", "kernel",        "debian",  "python"};
constexpr std::array<std::string_view, 10> kTlds = {"com", "org", "net", "de",  "co.uk",
                                                    "io",  "fr",  "jp",  "edu", "gov"};
constexpr std::array<std::string_view, 8> kIdnHosts = {
    "b\xC3\xBC"
    "cher.de",                                                            // bücher.de
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",  // пример.рф
    "\xE4\xBE\x8B\xE3\x81\x88.jp",                                        // 例え.jp
    "M\xC3\xBCnchen.Example.COM",                                         // München
    "xn--fa-hia.example",
    "caf\xC3\xA9.fr",       // café.fr
    "\xCE\xB5\xCE\xBB.gr",  // ελ.gr
    "stra\xC3\x9F"
    "e.de"};  // straße.de
constexpr std::array<std::string_view, 8> kPathWords = {
    "index.html", "article", "2024", "product", "user", "settings", "Caf\xC3\xA9", "a b"};
constexpr std::array<std::string_view, 8> kKeys = {"q",    "id",   "page", "utm_source",
                                                   "lang", "sort", "ref",  "s"};

void append_host(Random& r, std::string& out) {
    // One draw picks the host kind: 0-7 gives an internationalised host (8%), 8-11 a dotted IPv4
    // address (4%), 12-13 a bracketed IPv6 literal (2%), and the remaining 86% a named site.
    const std::size_t kind = r.below(100);
    if (kind < 8) {
        out += r.pick(kIdnHosts);
    } else if (kind < 12) {
        // The first octet runs from 1 to 223 and the other three from 0 to 255, each from its own
        // draw, giving something like 17.0.254.3.
        out += std::to_string(r.below(223) + 1) + "." + std::to_string(r.below(256)) + "." +
               std::to_string(r.below(256)) + "." + std::to_string(r.below(256));
    } else if (kind < 14) {
        // The last group is a decimal number from 0 to 9998 after the fixed prefix.
        out += "[2001:db8::" + std::to_string(r.below(9999)) + "]";
    } else {
        // 60% get a sub-domain word, as in docs.github.io; the rest are just site and suffix, such
        // as python.co.uk.
        if (r.percent(60)) {
            out += r.pick(kWords);
            out += '.';
        }
        out += r.pick(kSites);
        out += '.';
        out += r.pick(kTlds);
    }
}

void append_path_query_fragment(Random& r, std::string& out) {
    // Zero to four segments, each one '..' one time in ten, so some paths step back past earlier
    // segments.
    const std::size_t segments = r.below(5);
    for (std::size_t i = 0; i < segments; ++i) {
        out += '/';
        out += r.percent(10) ? std::string_view("..") : r.pick(kPathWords);
    }
    // An empty path always gets '/', so every address has a path; otherwise 30% gain a trailing
    // slash.
    if (segments == 0 || r.percent(30)) {
        out += '/';
    }
    if (r.percent(45)) {
        // One to four key=value pairs. The first opens with '?' and later ones join with '&', and
        // about a fifth of the values contain a space.
        const std::size_t pairs = r.below(4) + 1;
        for (std::size_t i = 0; i < pairs; ++i) {
            out += i == 0 ? '?' : '&';
            out += r.pick(kKeys);
            out += '=';
            out += r.percent(20) ? std::string_view("hello world") : r.pick(kWords);
        }
    }
    // 12% end in a one-word fragment.
    if (r.percent(12)) {
        out += '#';
        out += r.pick(kWords);
    }
}

}  // namespace

std::vector<std::string> generate_address_corpus(std::size_t count, std::uint64_t seed) {
    Random r(seed);
    std::vector<std::string> corpus;
    corpus.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string out;
        // One draw picks the scheme bucket: 0-89 web (90%), 90-92 file, 93-94 mailto, 95-96 data,
        // 97-99 tbx (3%).
        const std::size_t scheme = r.below(100);
        if (scheme < 90) {
            static constexpr std::array<std::string_view, 6> kWeb = {
                "https://", "https://", "https://", "http://", "HTTPS://", "wss://"};
            out += r.pick(kWeb);
            if (r.percent(3)) {
                out += "user:secret@";
            }
            append_host(r, out);
            // 8% carry a port from 1024 to 61023.
            if (r.percent(8)) {
                out += ':' + std::to_string(1024 + r.below(60000));
            }
            append_path_query_fragment(r, out);
        } else if (scheme < 93) {
            out += "file:///home/user/";
            out += r.pick(kPathWords);
        } else if (scheme < 95) {
            out += "mailto:someone@";
            out += r.pick(kSites);
            out += ".org";
        } else if (scheme < 97) {
            out += "data:text/plain;charset=utf-8,";
            out += r.pick(kWords);
        } else {
            // A scheme outside the web list, followed by a word as host and the same path, query
            // and fragment mix.
            out += "tbx://";
            out += r.pick(kWords);
            append_path_query_fragment(r, out);
        }
        corpus.push_back(std::move(out));
    }
    return corpus;
}

}  // namespace url::bench
