// The URL Standard's basic URL parser. Each state of the standard is one member function that
// consumes input from `p_` and returns the next state. The URL is serialised while it is parsed:
// components are appended to `href_` in serialisation order, so no component is copied twice.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "ascii.h"
#include "host.h"
#include "paths.h"
#include "scheme.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace url {
namespace {

enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
    done,
    failure,
};

constexpr int kEof = -1;

// The capacity to reserve for a serialisation of about `n` bytes. Percent-escapes add two bytes
// each, so a quarter more spares most URLs a second allocation when they grow; below the
// string's inline capacity nothing is allocated for `n` itself, and the slack would only make
// it allocate.
constexpr std::size_t capacity_for(std::size_t n) {
    constexpr std::size_t kInline = 15;
    return n < kInline ? n : n + n / 4;
}

// Sets of bytes that end a scan, one flag per byte value: one load per byte instead of a chain
// of comparisons in the loops that walk every byte of a component.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byte_set(std::string_view bytes) {
    ByteSet set{};
    for (char b : bytes) {
        set[static_cast<unsigned char>(b)] = true;
    }
    return set;
}

// What ends a path segment or an authority: "/", "?", "#", and in special URLs also "\".
constexpr ByteSet kSegmentEnd = byte_set("/?#");
constexpr ByteSet kSpecialSegmentEnd = byte_set("/\\?#");
// Inside the authority the host scan also stops at ":" and at the brackets of an IPv6 address.
constexpr ByteSet kHostStop = byte_set("/?#:[]");
constexpr ByteSet kSpecialHostStop = byte_set("/\\?#:[]");
constexpr ByteSet kOpaquePathEnd = byte_set("?#");

}  // namespace

using detail::classify_scheme;
using detail::default_port_of;
using detail::is_double_dot_segment;
using detail::is_normalized_windows_drive_letter;
using detail::is_single_dot_segment;
using detail::is_windows_drive_letter;

class Parser {
public:
    Parser(std::string_view input, const Url* base, detail::Paths paths)
        : in_(input), base_(base), out_(url_.href_), paths_(paths) {
        // One allocation for the whole serialisation, which is about as long as the input and
        // the base's parts it takes.
        out_.reserve(capacity_for(input.size() + (base != nullptr ? base->href_.size() : 0)));
    }

    orlaya::Result<Url> run() {
        State state = State::scheme_start;
        while (state != State::done && state != State::failure) {
            state = step(state);
        }
        if (state == State::failure) {
            return orlaya::fail(error_);
        }
        finish();
        return std::move(url_);
    }

private:
    State step(State state) {
        switch (state) {
            case State::scheme_start:
                return scheme_start_state();
            case State::scheme:
                return scheme_state();
            case State::no_scheme:
                return no_scheme_state();
            case State::special_relative_or_authority:
                return special_relative_or_authority_state();
            case State::path_or_authority:
                return path_or_authority_state();
            case State::relative:
                return relative_state();
            case State::relative_slash:
                return relative_slash_state();
            case State::special_authority_slashes:
                return special_authority_slashes_state();
            case State::special_authority_ignore_slashes:
                return special_authority_ignore_slashes_state();
            case State::authority:
                return authority_state();
            case State::host:
                return host_state();
            case State::port:
                return port_state();
            case State::file:
                return file_state();
            case State::file_slash:
                return file_slash_state();
            case State::file_host:
                return file_host_state();
            case State::path_start:
                return path_start_state();
            case State::path:
                return path_state();
            case State::opaque_path:
                return opaque_path_state();
            case State::query:
                return query_state();
            case State::fragment:
                return fragment_state();
            case State::done:
            case State::failure:
                break;
        }
        return state;
    }

    // --- Input helpers -----------------------------------------------------------------------

    [[nodiscard]] int c() const { return at(p_); }
    [[nodiscard]] int at(std::size_t i) const {
        return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof;
    }
    [[nodiscard]] bool special() const { return url_.scheme_kind_ != SchemeKind::other; }
    [[nodiscard]] bool is_file() const { return url_.scheme_kind_ == SchemeKind::file; }
    // "/" always separates path segments; in special URLs "\" does too.
    [[nodiscard]] bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
    [[nodiscard]] const ByteSet& segment_end() const {
        return special() ? kSpecialSegmentEnd : kSegmentEnd;
    }

    // The index of the first byte from `i` on that is in `stop`, or the input's size.
    [[nodiscard]] std::size_t find_first_in(const ByteSet& stop, std::size_t i) const {
        const std::size_t size = in_.size();
        const char* data = in_.data();
        while (i < size && !stop[static_cast<unsigned char>(data[i])]) {
            ++i;
        }
        return i;
    }

    // Whether the input from `i` starts with a Windows drive letter: a letter, ":" or "|", and
    // then the end or one of "/", "\", "?", "#".
    [[nodiscard]] bool starts_with_windows_drive_letter(std::size_t i) const {
        if (in_.size() - i < 2 || !is_windows_drive_letter(in_.substr(i, 2))) {
            return false;
        }
        const int next = at(i + 2);
        return next == kEof || next == '/' || next == '\\' || next == '?' || next == '#';
    }

    State fail(const char* error) {
        error_ = error;
        return State::failure;
    }

    // --- Output helpers ----------------------------------------------------------------------

    void write_scheme(std::string_view scheme) {
        // The scheme is the first thing written, so lower-casing all of `out_` after one
        // append lower-cases just the scheme, without a capacity check for every byte.
        out_.append(scheme);
        for (char& ch : out_) {
            ch = to_ascii_lower(ch);
        }
        url_.scheme_end_ = out_.size();
        out_ += ':';
        url_.scheme_kind_ = classify_scheme(url_.scheme());
    }

    // Starts a non-null host: "//" and an empty user name and password.
    void begin_authority() {
        out_ += "//";
        url_.username_begin_ = url_.username_end_ = out_.size();
        url_.password_begin_ = url_.password_end_ = out_.size();
        url_.host_begin_ = out_.size();
    }

    void end_host(const detail::HostInfo& info) {
        url_.host_end_ = url_.port_end_ = out_.size();
        url_.host_kind_ = info.kind;
        url_.ipv4_ = info.ipv4;
        url_.ipv6_ = info.ipv6;
    }

    void write_empty_host() {
        begin_authority();
        end_host(detail::HostInfo{HostKind::empty});
    }

    [[nodiscard]] const char* write_host(std::string_view input) {
        detail::HostInfo info;
        if (const char* error = detail::parse_host(input, !special(), out_, info, paths_)) {
            return error;
        }
        end_host(info);
        return nullptr;
    }

    // Copies base's username, password, host and port. The scheme is the same, so every
    // offset into the authority is the same as in the base.
    void copy_authority_from_base() {
        if (!base_->has_host()) {
            return;
        }
        const std::size_t from = base_->scheme_end_ + 1;
        out_.append(base_->href_, from, base_->port_end_ - from);
        url_.username_begin_ = base_->username_begin_;
        url_.username_end_ = base_->username_end_;
        url_.password_begin_ = base_->password_begin_;
        url_.password_end_ = base_->password_end_;
        url_.host_begin_ = base_->host_begin_;
        url_.host_end_ = base_->host_end_;
        url_.port_end_ = base_->port_end_;
        url_.host_kind_ = base_->host_kind_;
        url_.ipv4_ = base_->ipv4_;
        url_.ipv6_ = base_->ipv6_;
        url_.port_ = base_->port_;
    }

    void begin_path() {
        if (path_begun_) {
            return;
        }
        path_begun_ = true;
        if (!url_.has_host()) {
            const std::size_t here = out_.size();
            url_.username_begin_ = url_.username_end_ = here;
            url_.password_begin_ = url_.password_end_ = here;
            url_.host_begin_ = url_.host_end_ = url_.port_end_ = here;
        }
        url_.path_begin_ = out_.size();
    }

    void end_path() {
        begin_path();
        if (!path_ended_) {
            path_ended_ = true;
            url_.path_end_ = out_.size();
        }
    }

    void copy_path_from_base() {
        begin_path();
        out_.append(base_->href_, base_->path_begin_, base_->path_end_ - base_->path_begin_);
    }

    void begin_query() {
        end_path();
        out_ += '?';
        url_.query_begin_ = out_.size();
    }

    void copy_query_from_base() {
        if (const auto query = base_->query()) {
            begin_query();
            out_ += *query;
        }
    }

    void begin_fragment() {
        end_path();
        out_ += '#';
        url_.fragment_begin_ = out_.size();
    }

    // Removes the last path segment, except the drive letter that is the only segment of a
    // file URL ("file:///C:/.." stays at "/C:/").
    void shorten_path() {
        const std::string_view path = std::string_view(out_).substr(url_.path_begin_);
        if (path.empty()) {
            return;
        }
        const std::size_t last = path.rfind('/');
        if (is_file() && last == 0 && is_normalized_windows_drive_letter(path.substr(1))) {
            return;
        }
        out_.resize(url_.path_begin_ + last);
    }

    void finish() {
        end_path();
        // A URL without a host whose path starts with an empty segment would read back as
        // having a host ("web+demo://x"); "/." in front of the path keeps it a path.
        const std::string_view path = url_.path();
        if (!url_.has_host() && !url_.opaque_path_ && path.size() >= 2 && path[0] == '/' &&
            path[1] == '/') {
            out_.insert(url_.path_begin_, "/.");
            url_.path_begin_ += 2;
            url_.path_end_ += 2;
            if (url_.query_begin_ != Url::npos) {
                url_.query_begin_ += 2;
            }
            if (url_.fragment_begin_ != Url::npos) {
                url_.fragment_begin_ += 2;
            }
        }
    }

    // --- States ------------------------------------------------------------------------------

    State scheme_start_state() {
        return is_ascii_alpha(static_cast<char>(c())) ? State::scheme : State::no_scheme;
    }

    State scheme_state() {
        std::size_t end = p_;
        while (end < in_.size() && (is_ascii_alphanumeric(in_[end]) || in_[end] == '+' ||
                                    in_[end] == '-' || in_[end] == '.')) {
            ++end;
        }
        if (at(end) != ':') {
            // Not a scheme after all: start over reading the input as relative.
            p_ = 0;
            return State::no_scheme;
        }
        write_scheme(in_.substr(p_, end - p_));
        p_ = end + 1;
        if (is_file()) {
            return State::file;
        }
        if (special() && base_ != nullptr && base_->scheme() == url_.scheme()) {
            return State::special_relative_or_authority;
        }
        if (special()) {
            return State::special_authority_slashes;
        }
        if (c() == '/') {
            ++p_;
            return State::path_or_authority;
        }
        url_.opaque_path_ = true;
        return State::opaque_path;
    }

    State no_scheme_state() {
        if (base_ == nullptr) {
            return fail(errors::kRelativeWithoutBase);
        }
        if (base_->opaque_path_) {
            if (c() != '#') {
                return fail(errors::kRelativeWithOpaqueBase);
            }
            // Only a fragment may be resolved against a base with an opaque path.
            write_scheme(base_->scheme());
            url_.opaque_path_ = true;
            copy_path_from_base();
            copy_query_from_base();
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        write_scheme(base_->scheme());
        return is_file() ? State::file : State::relative;
    }

    State special_relative_or_authority_state() {
        if (c() == '/' && at(p_ + 1) == '/') {
            p_ += 2;
            return State::special_authority_ignore_slashes;
        }
        return State::relative;
    }

    State path_or_authority_state() {
        if (c() == '/') {
            ++p_;
            return State::authority;
        }
        return State::path;
    }

    // Takes the base's authority and path; then "?" starts a query of its own, the end keeps
    // the base's query, and "#" keeps it and starts a fragment. Anything else is a path
    // relative to the base's, which the caller resolves in its own way.
    std::optional<State> continue_from_base(int ch) {
        copy_authority_from_base();
        copy_path_from_base();
        if (ch == '?') {
            begin_query();
            ++p_;
            return State::query;
        }
        if (ch == kEof) {
            copy_query_from_base();
            return State::done;
        }
        if (ch == '#') {
            copy_query_from_base();
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        return std::nullopt;
    }

    State relative_state() {
        const int ch = c();
        if (is_slash(ch)) {
            ++p_;
            return State::relative_slash;
        }
        if (const auto next = continue_from_base(ch)) {
            return *next;
        }
        shorten_path();
        return State::path;
    }

    State relative_slash_state() {
        const int ch = c();
        if (special() && (ch == '/' || ch == '\\')) {
            ++p_;
            return State::special_authority_ignore_slashes;
        }
        if (ch == '/') {
            ++p_;
            return State::authority;
        }
        copy_authority_from_base();
        return State::path;
    }

    State special_authority_slashes_state() {
        if (c() == '/' && at(p_ + 1) == '/') {
            p_ += 2;
        }
        return State::special_authority_ignore_slashes;
    }

    State special_authority_ignore_slashes_state() {
        while (c() == '/' || c() == '\\') {
            ++p_;
        }
        return State::authority;
    }

    // Credentials end at the last "@" before the end of the authority; any earlier "@" is
    // part of them, and the first ":" separates user name from password.
    State authority_state() {
        const std::size_t end = find_first_in(segment_end(), p_);
        begin_authority();
        const std::size_t at_sign = in_.substr(p_, end - p_).rfind('@');
        if (at_sign == std::string_view::npos) {
            return State::host;
        }
        const std::string_view credentials = in_.substr(p_, at_sign);
        const std::size_t colon = credentials.find(':');
        percent_encode_append(out_, credentials.substr(0, colon), EncodeSet::userinfo);
        url_.username_end_ = url_.password_begin_ = url_.password_end_ = out_.size();
        if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
            out_ += ':';
            url_.password_begin_ = out_.size();
            percent_encode_append(out_, credentials.substr(colon + 1), EncodeSet::userinfo);
            url_.password_end_ = out_.size();
        }
        if (url_.has_credentials()) {
            out_ += '@';
        }
        url_.host_begin_ = out_.size();
        p_ += at_sign + 1;
        if (p_ == end) {
            return fail(errors::kEmptyHost);
        }
        return State::host;
    }

    State host_state() {
        const ByteSet& stop = special() ? kSpecialHostStop : kHostStop;
        std::size_t end = p_;
        bool inside_brackets = false;
        for (; (end = find_first_in(stop, end)) < in_.size(); ++end) {
            const char ch = in_[end];
            if (ch == '[') {
                inside_brackets = true;
            } else if (ch == ']') {
                inside_brackets = false;
            } else if (ch != ':' || !inside_brackets) {
                break;
            }
        }
        const std::string_view buffer = in_.substr(p_, end - p_);
        if (at(end) == ':') {
            if (buffer.empty()) {
                return fail(errors::kEmptyHost);
            }
            if (const char* error = write_host(buffer)) {
                return fail(error);
            }
            p_ = end + 1;
            return State::port;
        }
        if (special() && buffer.empty()) {
            return fail(errors::kEmptyHost);
        }
        if (const char* error = write_host(buffer)) {
            return fail(error);
        }
        p_ = end;
        return State::path_start;
    }

    State port_state() {
        std::size_t end = p_;
        std::uint32_t value = 0;
        for (; end < in_.size() && is_ascii_digit(in_[end]); ++end) {
            // Saturate: any value past 65535 fails, however many digits follow.
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(in_[end] - '0'),
                                            65536);
        }
        const int ch = at(end);
        if (ch != kEof && ch != '?' && ch != '#' && !is_slash(ch)) {
            return fail(errors::kInvalidPort);
        }
        if (end != p_) {
            if (value > 65535) {
                return fail(errors::kInvalidPort);
            }
            if (value != default_port_of(url_.scheme_kind_)) {
                url_.port_ = static_cast<std::uint16_t>(value);
                char digits[8];
                const auto written = std::to_chars(digits, digits + sizeof digits, value);
                out_ += ':';
                out_.append(digits, written.ptr);
                url_.port_end_ = out_.size();
            }
        }
        p_ = end;
        return State::path_start;
    }

    State file_state() {
        const int ch = c();
        if (ch == '/' || ch == '\\') {
            ++p_;
            return State::file_slash;
        }
        if (base_ == nullptr || base_->scheme_kind_ != SchemeKind::file) {
            write_empty_host();
            return State::path;
        }
        if (const auto next = continue_from_base(ch)) {
            return *next;
        }
        // A drive letter starts a new absolute path rather than resolving against the base's.
        if (starts_with_windows_drive_letter(p_)) {
            out_.resize(url_.path_begin_);
        } else {
            shorten_path();
        }
        return State::path;
    }

    State file_slash_state() {
        const int ch = c();
        if (ch == '/' || ch == '\\') {
            ++p_;
            return State::file_host;
        }
        if (base_ == nullptr || base_->scheme_kind_ != SchemeKind::file) {
            write_empty_host();
            return State::path;
        }
        copy_authority_from_base();
        begin_path();
        // "/x" against "file:///C:/a" keeps the base's drive: the result is "file:///C:/x".
        const auto base_segments = base_->path_segments();
        if (!starts_with_windows_drive_letter(p_) && !base_segments.empty() &&
            is_normalized_windows_drive_letter(base_segments.front())) {
            out_ += '/';
            out_ += base_segments.front();
        }
        return State::path;
    }

    State file_host_state() {
        const std::size_t end = find_first_in(kSpecialSegmentEnd, p_);
        const std::string_view buffer = in_.substr(p_, end - p_);
        if (is_windows_drive_letter(buffer)) {
            // "file://C:/x" has no host: the drive letter is re-read as the first segment.
            write_empty_host();
            return State::path;
        }
        begin_authority();
        if (!buffer.empty()) {
            if (const char* error = write_host(buffer)) {
                return fail(error);
            }
            if (url_.hostname() == "localhost") {
                out_.resize(url_.host_begin_);
            }
        }
        if (url_.host_begin_ == out_.size()) {
            end_host(detail::HostInfo{HostKind::empty});
        }
        p_ = end;
        return State::path_start;
    }

    State path_start_state() {
        const int ch = c();
        if (special()) {
            if (ch == '/' || ch == '\\') {
                ++p_;
            }
            return State::path;
        }
        if (ch == '?') {
            begin_query();
            ++p_;
            return State::query;
        }
        if (ch == '#') {
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        if (ch == kEof) {
            return State::done;
        }
        if (ch == '/') {
            ++p_;
        }
        return State::path;
    }

    State path_state() {
        begin_path();
        int ch = kEof;
        while (true) {
            const std::size_t segment_begin = out_.size();
            out_ += '/';
            const std::size_t end = find_first_in(segment_end(), p_);
            percent_encode_append(out_, in_.substr(p_, end - p_), EncodeSet::path);
            p_ = end;
            ch = c();
            const bool slash = is_slash(ch);
            const std::string_view segment = std::string_view(out_).substr(segment_begin + 1);
            if (is_double_dot_segment(segment)) {
                out_.resize(segment_begin);
                shorten_path();
                // "/a/.." ends in a directory: the path keeps a trailing empty segment.
                if (!slash) {
                    out_ += '/';
                }
            } else if (is_single_dot_segment(segment)) {
                out_.resize(segment_begin);
                if (!slash) {
                    out_ += '/';
                }
            } else if (is_file() && segment_begin == url_.path_begin_ &&
                       is_windows_drive_letter(segment)) {
                out_[segment_begin + 2] = ':';
            }
            if (!slash) {
                break;
            }
            ++p_;
        }
        if (ch == '?') {
            begin_query();
            ++p_;
            return State::query;
        }
        if (ch == '#') {
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        return State::done;
    }

    State opaque_path_state() {
        begin_path();
        const std::size_t end = find_first_in(kOpaquePathEnd, p_);
        percent_encode_append(out_, in_.substr(p_, end - p_), EncodeSet::c0_control);
        // A space right before "?" or "#" is encoded, so that removing the query or fragment
        // later cannot leave a path ending in a space.
        if (end < in_.size() && end > p_ && in_[end - 1] == ' ') {
            out_.back() = '%';
            out_ += "20";
        }
        p_ = end;
        if (c() == '?') {
            begin_query();
            ++p_;
            return State::query;
        }
        if (c() == '#') {
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        return State::done;
    }

    State query_state() {
        std::size_t end = in_.find('#', p_);
        if (end == std::string_view::npos) {
            end = in_.size();
        }
        percent_encode_append(out_, in_.substr(p_, end - p_),
                              special() ? EncodeSet::special_query : EncodeSet::query);
        p_ = end;
        if (c() == '#') {
            begin_fragment();
            ++p_;
            return State::fragment;
        }
        return State::done;
    }

    State fragment_state() {
        percent_encode_append(out_, in_.substr(p_), EncodeSet::fragment);
        p_ = in_.size();
        return State::done;
    }

    std::string_view in_;
    std::size_t p_ = 0;
    const Url* base_;
    Url url_;
    std::string& out_;
    const char* error_ = nullptr;
    detail::Paths paths_;
    bool path_begun_ = false;
    bool path_ended_ = false;
};

namespace detail {
namespace {

constexpr bool is_tab_or_newline(char ch) {
    return ch == '\t' || ch == '\n' || ch == '\r';
}

// Whether any byte of `s` is below 0x0E, eight bytes at a time: subtracting 0x0E from every
// byte borrows into the top bit of a byte below it whose own top bit was clear, and a borrow
// can only spread upwards from such a byte, so the word test is exact for "any".
bool has_byte_below_0x0e(std::string_view s) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
    constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + i, 8);
        if (((word - kEachByte * 0x0E) & ~word & kTopBits) != 0) {
            return true;
        }
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) < 0x0E) {
            return true;
        }
    }
    return false;
}

bool contains_tab_or_newline(std::string_view input, Paths paths) {
    // Fast path: tab, LF and CR are all below 0x0E, and almost no input has any such byte, so
    // ruling them out a word at a time gives the plain answer "none" without a byte-wise test.
    if (paths == Paths::fast && !has_byte_below_0x0e(input)) {
        return false;
    }
    return std::ranges::any_of(input, is_tab_or_newline);
}

}  // namespace

orlaya::Result<Url> parse(std::string_view input, const Url* base, Paths paths) {
    // Leading and trailing C0 controls and spaces are dropped.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    // Tabs and newlines anywhere are dropped; copy only when there are any.
    std::string stripped;
    if (contains_tab_or_newline(input, paths)) {
        stripped.reserve(input.size());
        for (char ch : input) {
            if (!is_tab_or_newline(ch)) {
                stripped += ch;
            }
        }
        input = stripped;
    }
    return Parser(input, base, paths).run();
}

}  // namespace detail

orlaya::Result<Url> parse(std::string_view input, const Url* base) {
    return detail::parse(input, base, detail::Paths::fast);
}

}  // namespace url
