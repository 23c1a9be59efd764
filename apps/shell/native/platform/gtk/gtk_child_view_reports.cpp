// What a child view's page tells about itself (title, icon) and loads that failed on the network,
// handed to the view's handlers.

#include "gtk_icons.h"
#include "gtk_load_errors.h"
#include "gtk_state.h"

namespace orlaya::platform::gtk {
namespace {

ChildView* reporting_child(WebKitWebView* view) {
    return static_cast<ChildView*>(g_object_get_data(G_OBJECT(view), kChildViewKey));
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    ChildView* child = reporting_child(view);
    if (child == nullptr || !child->handlers.on_title) {
        return;
    }
    const char* title = webkit_web_view_get_title(view);
    auto handler = child->handlers.on_title;
    guarded("a page title handler", [&] { handler(title != nullptr ? title : ""); });
}

void on_favicon(WebKitWebView* view, GParamSpec*, gpointer) {
    ChildView* child = reporting_child(view);
    if (child == nullptr || !child->handlers.on_icon) {
        return;
    }
    auto handler = child->handlers.on_icon;
    guarded("a page icon handler", [&] { handler(icon_png(webkit_web_view_get_favicon(view))); });
}

void hand_over(ChildView& child, const LoadFailure& failure) {
    auto handler = child.handlers.on_load_failed;
    guarded("a load failure handler", [&] { handler(failure); });
}

// Without an answer here the engine would go on to report the load as failed with its own page.
gboolean on_tls_errors(WebKitWebView* view, char* failing_uri, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer) {
    ChildView* child = reporting_child(view);
    if (child == nullptr || !child->handlers.on_load_failed) {
        return FALSE;
    }
    hand_over(*child, {.uri = failing_uri != nullptr ? failing_uri : "",
                       .reason = LoadFailureReason::Tls,
                       .message = describe_certificate_errors(static_cast<unsigned>(errors))});
    return TRUE;
}

}  // namespace

void watch_child_reports(ChildView& child) {
    g_signal_connect(child.view, "notify::title", G_CALLBACK(on_title), nullptr);
    g_signal_connect(child.view, "notify::favicon", G_CALLBACK(on_favicon), nullptr);
    g_signal_connect(child.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
}

bool report_network_failure(ChildView& child, const char* failing_uri, const GError* error) {
    // Views that do not take failures themselves keep the engine's error page.
    if (error == nullptr || !child.handlers.on_load_failed) {
        return false;
    }
    auto reason = network_failure_reason(error->domain, error->code);
    if (!reason) {
        return false;
    }
    hand_over(child, {.uri = failing_uri != nullptr ? failing_uri : "",
                      .reason = *reason,
                      .message = error->message != nullptr ? error->message : ""});
    return true;
}

}  // namespace orlaya::platform::gtk
