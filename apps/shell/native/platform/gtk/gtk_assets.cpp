/*
 * Serves the application's embedded resource bundle to web views under the orlaya scheme.
 * register_asset_scheme hooks serve into the default web context and marks the scheme secure and
 * CORS-enabled. serve runs serve_asset through guarded, so a request whose serving throws is still
 * finished. serve_asset accepts only the localhost host, maps an empty path to /index.html and
 * looks the path up under kAssetResourcePrefix. finish then answers with a content type chosen
 * from the suffix, no-cache, and the configured Content-Security-Policy on HTML documents.
 */
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <array>

#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {
namespace {

struct ContentType {
    const char* suffix;
    const char* type;
};

constexpr std::array kContentTypes{
    ContentType{".html", "text/html"},        ContentType{".js", "text/javascript"},
    ContentType{".mjs", "text/javascript"},   ContentType{".css", "text/css"},
    ContentType{".json", "application/json"}, ContentType{".png", "image/png"},
    ContentType{".svg", "image/svg+xml"},     ContentType{".woff2", "font/woff2"},
    ContentType{".woff", "font/woff"},        ContentType{".ico", "image/x-icon"},
    ContentType{".txt", "text/plain"},        ContentType{".map", "application/json"},
};

// The first suffix match wins: "/app/main.mjs" answers text/javascript, and a path with no listed
// suffix answers application/octet-stream.
const char* content_type(std::string_view path) {
    for (const auto& entry : kContentTypes) {
        if (path.ends_with(entry.suffix)) {
            return entry.type;
        }
    }
    return "application/octet-stream";
}

// The stream's length is taken from the bytes; the local references to the response and stream are
// dropped once the request has been finished with them.
void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
            const char* type, bool document) {
    gsize size = 0;
    g_bytes_get_data(body, &size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // Only HTML responses carry the policy header; scripts, styles and images are served without
    // it.
    if (document) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    state().config.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
    static constexpr char kBody[] = "Not found";
    // sizeof includes the terminating NUL, so one is subtracted and the body is just the text's
    // nine characters.
    GBytes* body = g_bytes_new_static(kBody, sizeof(kBody) - 1);
    finish(request, body, 404, "Not Found", "text/plain", false);
    g_bytes_unref(body);
}

void serve_asset(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    // A URI that does not parse leaves host empty, which then fails the localhost check and gets a
    // 404.
    std::string host = uri != nullptr && g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
    std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
    if (uri != nullptr) {
        g_uri_unref(uri);
    }
    // Only our own host. The parsed path has its dot segments removed already, and lookups are
    // confined to the resource bundle, so no path can reach anything but embedded assets.
    if (host != "localhost") {
        not_found(request);
        return;
    }
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    std::string resource = std::string(kAssetResourcePrefix) + path;
    GBytes* body = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (body == nullptr) {
        not_found(request);
        return;
    }
    const char* type = content_type(path);
    // The document flag follows the chosen type, so only paths ending in .html get the policy
    // header.
    finish(request, body, 200, "OK", type, std::string_view(type) == "text/html");
    g_bytes_unref(body);
}

// Every request gets an answer; one whose serving failed gets the failure.
void serve(WebKitURISchemeRequest* request, gpointer) {
    bool served = guarded(
        "serving an embedded asset",
        [request] {
            serve_asset(request);
            return true;
        },
        false);
    // With the fallback false, a serve_asset call that did not return true finishes the request
    // with a generic error instead of leaving it unanswered.
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset serving failed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

}  // namespace

void register_asset_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "orlaya", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orlaya");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orlaya");
}

// A plain prefix match against the configured list; an empty list trusts no page.
bool is_trusted_page_uri(std::string_view uri) {
    for (const auto& prefix : state().config.trusted_page_prefixes) {
        if (uri.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace gtk

// Checks existence under the same prefix serve_asset uses, without loading the data.
bool asset_exists(std::string_view path) {
    std::string resource = std::string(kAssetResourcePrefix) + std::string(path);
    return g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                nullptr) != FALSE;
}

}  // namespace orlaya::platform
