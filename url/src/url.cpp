#include "url/url.h"

namespace url {

std::optional<std::uint16_t> Url::port_or_default() const {
    return port_ ? port_ : default_port(scheme());
}

std::vector<std::string_view> Url::path_segments() const {
    const std::string_view whole = path();
    if (opaque_path_) {
        return {whole};
    }
    std::vector<std::string_view> segments;
    // Every segment is written with a leading "/", so the path splits at each one.
    std::size_t begin = 1;
    while (begin <= whole.size() && !whole.empty()) {
        const std::size_t slash = whole.find('/', begin);
        const std::size_t end = slash == std::string_view::npos ? whole.size() : slash;
        segments.push_back(whole.substr(begin, end - begin));
        begin = end + 1;
    }
    return segments;
}

std::optional<std::string_view> Url::query() const {
    if (query_begin_ == npos) {
        return std::nullopt;
    }
    const std::size_t end = fragment_begin_ == npos ? href_.size() : fragment_begin_ - 1;
    return view(query_begin_, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_begin_ == npos) {
        return std::nullopt;
    }
    return view(fragment_begin_, href_.size());
}

std::string_view Url::port_text() const {
    return port_ ? view(host_end_ + 1, port_end_) : std::string_view();
}

std::string_view Url::search() const {
    const auto q = query();
    return q && !q->empty() ? view(query_begin_ - 1, query_begin_ + q->size()) : std::string_view();
}

std::string_view Url::hash() const {
    const auto f = fragment();
    return f && !f->empty() ? view(fragment_begin_ - 1, href_.size()) : std::string_view();
}

std::string Url::origin() const {
    switch (scheme_kind_) {
        case SchemeKind::http:
        case SchemeKind::https:
        case SchemeKind::ws:
        case SchemeKind::wss:
        case SchemeKind::ftp: {
            std::string out(scheme());
            out += "://";
            out += host();
            return out;
        }
        case SchemeKind::file:
            break;
        case SchemeKind::other:
            // A blob URL has the origin of the URL inside it, when that is an http(s) URL.
            if (scheme() == "blob") {
                const auto inner = parse(path());
                if (inner && (inner->scheme_kind_ == SchemeKind::http ||
                              inner->scheme_kind_ == SchemeKind::https)) {
                    return inner->origin();
                }
            }
            break;
    }
    return "null";
}

Url Url::without_fragment() const {
    Url copy = *this;
    if (copy.fragment_begin_ != npos) {
        copy.href_.resize(copy.fragment_begin_ - 1);
        copy.fragment_begin_ = npos;
    }
    return copy;
}

}  // namespace url
