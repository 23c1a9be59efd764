/*
 * Relays one GET or POST from the console to the planning service's device API through libcurl and
 * returns the answer as JSON. `relay_device_request` checks the URL against the paired origin plus
 * the device path, checks the path segments, the method, the pairing token and the optional job
 * claim, and then builds a `Request`. `perform` adds the bearer token and claim as headers,
 * refuses redirects and non-HTTP protocols, and caps the response with the `on_data` callback. The
 * status, content type and base64 body come back even for HTTP error statuses; only transport
 * failures and oversize bodies fail.
 */
#include "social/planning_relay.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "social/media_base64.h"
#include "social/temporary_uploads.h"

namespace orlaya::social {
namespace {

// Longest allowed path after the device API prefix, in bytes.
constexpr std::size_t kMaxDevicePath = 220;
constexpr std::size_t kMaxClaim = 256;
constexpr const char* kUnreachable =
    "Maestrel could not be reached. Check the connection and retry.";

// A missing key or a non-object `data` yields the static null, so callers only need to test the
// type of what comes back.
const Json& member(const Json& data, const char* key) {
    static const Json none;
    return data.is_object() && data.contains(key) ? data[key] : none;
}

// Header values go out as they are, so a line break would let the text add headers of its own.
bool has_control_character(std::string_view text) {
    for (char c : text) {
        // Covers 0x00–0x1F and DEL. Bytes at 0x80 and above pass, so UTF-8 text is accepted.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Rejects an empty path, one longer than the limit, '?', '#', '%' (so no percent-encoded dot can
// form a "..") and '\\'. Then it checks each '/'-separated segment. Empty segments are allowed:
// "jobs//next" and "jobs/" pass, while "jobs/../keys" fails.
bool is_valid_device_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxDevicePath ||
        path.find_first_of("?#%\\") != std::string_view::npos) {
        return false;
    }
    // Walks the segments from the left. For "a/./b" the first segment is "a"; after the prefix is
    // removed the next segment is ".", which fails.
    while (true) {
        auto slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

// Collects the response body; `over_limit` records that the cap stopped the transfer.
struct Body {
    std::string bytes;
    bool over_limit = false;
};

// libcurl's write callback. Returning fewer bytes than `size * count` makes libcurl abort the
// transfer with a write error.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t length = size * count;
    // The ceiling plus one byte is all that is ever held: one more byte already means too much.
    if (body->bytes.size() + length > kMaxMediaBytes) {
        // `perform` tests this flag before the curl code, so the caller sees the size message
        // rather than the write error.
        body->over_limit = true;
        return 0;
    }
    body->bytes.append(data, length);
    return length;
}

// These codes get the "could not be reached" text; every other failure code falls through to
// libcurl's own description.
bool is_unreachable(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return true;
        default:
            return false;
    }
}

// Owners for the easy handle and the header list, so every early return frees them.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The `claim` field is sent as a header only when it is set; `body` is sent only for POST.
struct Request {
    std::string url;
    std::string method;
    std::string token;
    std::optional<std::string> claim;
    std::string body;
};

// Runs one blocking request on the calling thread and turns the result into {status, contentType,
// body}.
Result<Json> perform(const Request& request, long timeout_ms) {
    static std::once_flag init;
    // `curl_global_init` must run before the first easy handle. `call_once` makes that happen
    // exactly once, even when several pool workers arrive together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return fail("could not start an HTTP request");
    }
    std::unique_ptr<curl_slist, HeaderDeleter> headers;
    // `curl_slist_append` returns the new list head, which still holds the old nodes. Releasing
    // before `reset` stops the old head from being freed under the new list. On a null return the
    // old list is kept and that header is dropped.
    auto add_header = [&headers](const std::string& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list != nullptr) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    // The token has already been checked for control characters, so it cannot add header lines of
    // its own.
    add_header("Authorization: Bearer " + request.token);
    if (request.claim) {
        add_header("X-Job-Token: " + *request.claim);
    }
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed, and redirects are not followed, so the token header goes
    // only to the URL that was checked.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals for its timeouts, which multithreaded callers need.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The limit covers the whole transfer, including the connection and the body.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    if (request.method == "POST") {
        add_header("Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy `POSTFIELDS`, so `request.body` must outlive `curl_easy_perform`;
        // the caller's `Request` does. The explicit size means libcurl does not measure the body
        // with `strlen`.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // The list must stay alive until the transfer ends; `headers` lives to the end of this
    // function.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    Body body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(curl);
    if (body.over_limit) {
        return fail("Maestrel response exceeded the allowed media size.");
    }
    if (is_unreachable(code)) {
        return fail(kUnreachable);
    }
    if (code != CURLE_OK) {
        return fail(curl_easy_strerror(code));
    }
    // An HTTP error status such as 404 is not a failure here; it is returned in "status".
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    // The content-type string belongs to the handle, so it is copied into the JSON before the
    // handle is cleaned up.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    Json answer = {{"status", status},
                   {"contentType", type != nullptr ? type : "application/octet-stream"}};
    // Moved in, not listed above: a braced list would copy tens of megabytes once more.
    answer["body"] = base64_encode_padded(body.bytes);
    return answer;
}

}  // namespace

// Validation runs in order (URL, path, method, token, claim) and the first failure is returned.
Result<Json> relay_device_request(NativeSocialState& social, const DeviceStateStore& store,
                                  const RelaySettings& settings, const Json& data) {
    const Json& url = member(data, "url");
    if (!url.is_string()) {
        return fail("Missing Maestrel request.");
    }
    std::string_view address = url.get_ref<const std::string&>();
    std::string prefix = settings.planning_origin + kDeviceApiPath;
    if (settings.planning_origin.empty() || !address.starts_with(prefix)) {
        return fail("Only the paired Maestrel device API is allowed.");
    }
    // An empty remainder also fails, since `is_valid_device_path` rejects empty text.
    if (!is_valid_device_path(address.substr(prefix.size()))) {
        return fail("Invalid device request path.");
    }
    const Json& method = member(data, "method");
    Request request{.url = std::string(address),
                    .method = method.is_string() ? method.get<std::string>() : "GET"};
    if (request.method != "GET" && request.method != "POST") {
        return fail("Unsupported device method.");
    }
    // The storage lock is held only while the token is read, never during network traffic.
    auto token = pairing_token(social, store);
    if (!token) {
        return fail(token.error());
    }
    // A token holding a control character is treated as not paired rather than being sent.
    if (has_control_character(*token)) {
        return fail("Pair this application with Maestrel first.");
    }
    request.token = std::move(*token);
    const Json& claim = member(data, "claim");
    // A claim that is not a string is ignored, and no claim header is sent.
    if (claim.is_string()) {
        const auto& text = claim.get_ref<const std::string&>();
        // At most `kMaxClaim` (256) bytes, and no control characters, because the claim becomes a
        // header value.
        if (text.size() > kMaxClaim || has_control_character(text)) {
            return fail("Invalid job claim.");
        }
        request.claim = claim.get<std::string>();
    }
    const Json& body = member(data, "body");
    // A missing or non-string body becomes "{}", which is sent only for POST.
    request.body = body.is_string() ? body.get<std::string>() : "{}";
    return perform(request, settings.timeout_ms);
}

}  // namespace orlaya::social
