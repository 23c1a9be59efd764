/*
 * Parses and serialises the IP addresses of the host parser. ends_in_a_number decides whether a
 * domain must be read as IPv4; parse_ipv4 then splits it at dots and combines the numbers from
 * parse_ipv4_number. parse_ipv6 fills eight pieces, handling "::" and an embedded dotted quad. The
 * serialisers write dotted decimal and lower-case hex, compressing one zero run.
 */
#include "ip_address.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "ascii.h"

namespace url::detail {
namespace {

// Anything above this can no longer fit any part of an IPv4 address; parsing saturates here so
// that arbitrarily long digit strings cannot overflow.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

// IPv4 number parser: "0x" prefix is hexadecimal, a leading "0" octal, else decimal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // "0x" alone is the number 0; a single "0" never arrives here empty, because the octal branch
    // needs two bytes.
    if (input.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = 0;
        if (radix == 16 && is_hex_digit(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > kTooLarge) {
            value = kTooLarge;
        }
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // Every IPv4 number starts with a digit ("0x" included), which rules out most names at
    // their last label's first byte.
    if (last.empty() || !is_ascii_digit(last.front())) {
        return false;
    }
    // An all-digit label counts even when too large, so parse_ipv4 later reports it as an invalid
    // address; "0x1f" and "017" pass through parse_ipv4_number, while "1a" fails and stays a
    // domain.
    return std::ranges::all_of(last, is_ascii_digit) || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // One trailing dot is allowed ("1.2.3.4."), so drop it before splitting.
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
    }
    std::uint64_t numbers[4] = {};
    std::size_t count = 0;
    while (true) {
        // A fifth part fails the address, as in "1.2.3.4.5".
        if (count == 4) {
            return std::nullopt;
        }
        const std::size_t dot = input.find('.');
        // An empty part, as in "1..2", yields no number and fails the whole address.
        const auto number = parse_ipv4_number(input.substr(0, dot));
        if (!number) {
            return std::nullopt;
        }
        numbers[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        input.remove_prefix(dot + 1);
    }
    // Every part but the last is one byte; the last fills the remaining bytes ("1.65536" is
    // 1.1.0.0).
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
        address |= numbers[i] << (8 * (3 - i));
    }
    const std::uint64_t last = numbers[count - 1];
    // The last number must fit the bytes left: with count 2 it must be below 1 << 24, so "1.65536"
    // gives 0x01000000 + 65536, that is 1.1.0.0.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(address + last);
}

std::optional<Ipv6Pieces> parse_ipv6(std::string_view input) {
    Ipv6Pieces address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };

    // A leading ":" must begin "::"; compress becomes 1, the piece after the implied zero.
    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) {
            return std::nullopt;
        }
        // Each piece consumes the ":" after it, so a ":" here is the second half of "::"; a second
        // "::" fails.
        if (input[p] == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < n && is_hex_digit(input[p])) {
            value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            p -= length;
            int numbers_seen = 0;
            while (p < n) {
                if (numbers_seen > 0) {
                    if (input[p] != '.' || numbers_seen >= 4) {
                        return std::nullopt;
                    }
                    ++p;
                }
                if (!is_ascii_digit(at(p))) {
                    return std::nullopt;
                }
                int part = -1;
                while (p < n && is_ascii_digit(input[p])) {
                    const int digit = input[p] - '0';
                    if (part == 0) {
                        return std::nullopt;  // no leading zeros
                    }
                    part = part < 0 ? digit : part * 10 + digit;
                    if (part > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two numbers fill one 16-bit piece: 192 and 168 give 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        // A ":" that ends the input, as in "1:", fails, and so does any other byte after up to
        // four hex digits, such as a fifth digit.
        if (at(p) == ':') {
            ++p;
            if (p == n) {
                return std::nullopt;
            }
        } else if (p < n) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // With "1::2", address[0] is 1, compress is 2 and address[2] is 2; swaps is 1, so the 2 moves
    // to piece 7, giving 1:0:0:0:0:0:0:2.
    if (compress) {
        // Move the pieces after "::" to the end.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (address >> shift) & 0xFF;
        // Digits are written without leading zeros: byte 7 gives "7", 10 gives "10", 255 gives
        // "255".
        if (byte >= 100) {
            out += static_cast<char>('0' + byte / 100);
        }
        if (byte >= 10) {
            out += static_cast<char>('0' + byte / 10 % 10);
        }
        out += static_cast<char>('0' + byte % 10);
        if (shift != 0) {
            out += '.';
        }
    }
}

void serialize_ipv6(const Ipv6Pieces& address, std::string& out) {
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t compress = 8;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        // Because best starts at 1 and the test is strict, 1:0:0:2:0:0:3:4 compresses its first
        // run: "1::2:0:0:3:4".
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHexLower[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == compress) {
            // Piece 0 needs both colons of "::"; elsewhere the piece before already wrote one, so
            // 1:0:0:0:0:0:0:0 becomes "1::".
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned nibble = (piece >> shift) & 0xF;
            // Leading zero nibbles are dropped, but the last nibble is always written, so a zero
            // piece is "0" and 0x00ab is "ab".
            if (nibble != 0 || started || shift == 0) {
                out += kHexLower[nibble];
                started = true;
            }
        }
        if (i != 7) {
            out += ':';
        }
    }
}

}  // namespace url::detail
