// Domain to ASCII: UTS #46 processing through ICU, with the URL Standard's flags.
#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include <cstddef>

#include "ascii.h"
#include "host.h"
#include "orlaya/utf8.h"
#include "url/percent_encoding.h"

namespace url {
namespace detail {
namespace {

using orlaya::append_utf8;
using orlaya::decode_utf8_character;

// CheckBidi, CheckJoiners and nontransitional processing are always on. ICU cannot switch off
// CheckHyphens or VerifyDnsLength, so the lenient mode ignores the errors they report instead.
constexpr uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                              UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

const UIDNA* uts46(Strictness strictness) {
    // Created once and shared: a UIDNA is immutable and safe to use from several threads.
    static const UIDNA* const lenient = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(kOptions, &status);
    }();
    static const UIDNA* const strict = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(kOptions | UIDNA_USE_STD3_RULES, &status);
    }();
    return strictness == Strictness::strict ? strict : lenient;
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Five CJK compatibility ideographs whose decompositions were wrong were disallowed; since
// UTS #46 for Unicode 16.0 they map to the ideograph they stand for.
char32_t corrected_compatibility_ideograph(char32_t cp) {
    switch (cp) {
        case 0x2F868:
            return 0x36FC;
        case 0x2F874:
            return 0x5F53;
        case 0x2F91F:
            return 0x243AB;
        case 0x2F95F:
            return 0x7AEE;
        case 0x2F9BF:
            return 0x45D7;
        default:
            return 0;
    }
}

// UTS #46 for Unicode 15.1 changed a few mappings that older ICU data still has the old way:
// some default-ignorable code points became ignored, capital sharp s maps to "ß" instead of
// "ss", and capital letters that were disallowed (Georgian, Ӏ, Ⅎ, Ↄ) map to their lower case.
// Applying these first makes an older ICU give the current results for them; a newer ICU
// maps them the same way itself.
std::string apply_newer_uts46_mappings(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size();) {
        const auto [cp, length] = decode_utf8_character(domain.substr(i));
        if (cp == 0x115F || cp == 0x1160 || cp == 0x17B4 || cp == 0x17B5 || cp == 0x180E ||
            (cp >= 0x206A && cp <= 0x206F) || cp == 0x3164 || cp == 0xFFA0 ||
            (cp >= 0x1D173 && cp <= 0x1D17A)) {
            // ignored: mapped to nothing
        } else if (cp == 0x1E9E) {
            append_utf8(out, 0xDF);
        } else if (cp == 0x04C0) {
            append_utf8(out, 0x04CF);
        } else if (cp == 0x2132) {
            append_utf8(out, 0x214E);
        } else if (cp == 0x2183) {
            append_utf8(out, 0x2184);
        } else if (const char32_t ideograph = corrected_compatibility_ideograph(cp)) {
            append_utf8(out, ideograph);
        } else if ((cp >= 0x10A0 && cp <= 0x10C5) || cp == 0x10C7 || cp == 0x10CD) {
            append_utf8(out, cp - 0x10A0 + 0x2D00);
        } else {
            out.append(domain, i, length);
        }
        i += length;
    }
    return out;
}

const char* run_uts46(std::string_view domain, Strictness strictness, std::string& out) {
#if U_ICU_VERSION_MAJOR_NUM < 76  // ICU 76 brought Unicode 16.0
    const std::string remapped = apply_newer_uts46_mappings(domain);
    domain = remapped;
#endif
    const UIDNA* idna = uts46(strictness);
    if (idna == nullptr) {
        return errors::kInvalidIdn;
    }
    const std::size_t start = out.size();
    // ToASCII rarely grows a name by much; one retry covers the rest.
    std::size_t capacity = domain.size() * 2 + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + capacity);
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(
            idna, domain.data(), static_cast<int32_t>(domain.size()), out.data() + start,
            static_cast<int32_t>(capacity), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = static_cast<std::size_t>(length);
            continue;
        }
        out.resize(start + (length > 0 ? static_cast<std::size_t>(length) : 0));
        uint32_t ignored = 0;
        if (strictness == Strictness::lenient) {
            ignored = kHyphenErrors | kDnsLengthErrors;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored) != 0) {
            out.resize(start);
            return errors::kInvalidIdn;
        }
        return nullptr;
    }
    out.resize(start);
    return errors::kInvalidIdn;
}

}  // namespace

const char* domain_to_ascii_append(std::string_view domain, Strictness strictness,
                                   std::string& out) {
    const std::size_t start = out.size();
    if (strictness == Strictness::lenient && is_ascii(domain)) {
        // An ASCII name is only lower-cased in lenient mode: UTS #46 maps nothing else in it,
        // and Punycode ("xn--") labels pass through undecoded, so an all-ASCII name is never
        // rejected by IDNA (the conformance data expects "xn--a" to stay as it is).
        for (char c : domain) {
            out += to_ascii_lower(c);
        }
    } else if (const char* error = run_uts46(domain, strictness, out)) {
        return error;
    }
    if (out.size() == start) {
        return errors::kEmptyHost;
    }
    for (std::size_t i = start; i < out.size(); ++i) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(out[i]))) {
            out.resize(start);
            return errors::kInvalidDomainCharacter;
        }
    }
    return nullptr;
}

}  // namespace detail

orlaya::Result<std::string> domain_to_ascii(std::string_view domain, Strictness strictness) {
    std::string out;
    const char* error = nullptr;
    if (detail::is_ascii(domain)) {
        error = detail::domain_to_ascii_append(domain, strictness, out);
    } else {
        error = detail::domain_to_ascii_append(utf8_decode_lossy(domain), strictness, out);
    }
    if (error != nullptr) {
        return orlaya::fail(error);
    }
    return out;
}

}  // namespace url
