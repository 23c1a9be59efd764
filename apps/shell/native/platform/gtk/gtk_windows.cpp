#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {

PlatformState& state() {
    static PlatformState instance;
    return instance;
}

void forget_window(const std::string& label) {
    state().windows.erase(label);
    std::lock_guard<std::mutex> lock(state().bridge_mutex);
    state().bridge_windows.erase(label);
}

namespace {

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* label = static_cast<std::string*>(data);
    forget_window(*label);
}

void free_label(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

// Keeps the trusted page on the application's own documents: a link in the chrome that leads
// elsewhere is opened by the desktop instead of replacing the chrome (and its bridge).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri != nullptr && !is_trusted_page_uri(uri) &&
        !g_str_has_prefix(uri, "about:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

Result<WindowEntry*> find(std::string_view label) {
    auto& windows = state().windows;
    auto it = windows.find(label);
    if (it == windows.end()) {
        return fail("window not found: " + std::string(label));
    }
    return &it->second;
}

}  // namespace
}  // namespace gtk

using gtk::state;

bool window_exists(std::string_view label) { return state().windows.contains(label); }

Result<void> create_window(const WindowConfig& config) {
    if (window_exists(config.label)) {
        return fail("a window labelled " + config.label + " already exists");
    }
    gtk::WindowEntry entry;
    entry.bridge = config.bridge;
    entry.window = GTK_WINDOW(gtk_application_window_new(state().app));
    gtk_window_set_title(entry.window, config.title.c_str());
    gtk_window_set_default_size(entry.window, config.size.width, config.size.height);
    gtk_widget_set_size_request(GTK_WIDGET(entry.window), config.min_size.width,
                                config.min_size.height);
    gtk_window_set_resizable(entry.window, TRUE);

    WebKitUserContentManager* content = config.bridge == Bridge::Commands
                                            ? gtk::new_bridge_content_manager(config.label)
                                            : webkit_user_content_manager_new();
    bool automated = state().config.automation && config.label == kMainWindow;
    entry.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                              content, "is-controlled-by-automation",
                                              automated ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    if (config.bridge == Bridge::Commands) {
        g_signal_connect(entry.view, "decide-policy", G_CALLBACK(gtk::on_decide_policy), nullptr);
    }

    entry.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(entry.overlay, GTK_WIDGET(entry.view));
    gtk_window_set_child(entry.window, GTK_WIDGET(entry.overlay));
    g_signal_connect_data(entry.window, "destroy", G_CALLBACK(gtk::on_window_destroy),
                          new std::string(config.label), gtk::free_label, GConnectFlags{});

    state().windows.emplace(config.label, entry);
    if (config.bridge == Bridge::Commands) {
        std::lock_guard<std::mutex> lock(state().bridge_mutex);
        state().bridge_windows.insert(config.label);
    }
    webkit_web_view_load_uri(entry.view, config.url.c_str());
    if (config.visible) {
        gtk_window_present(entry.window);
    }
    return {};
}

namespace {

template <class F>
auto with_window(std::string_view label, F&& fn) -> std::invoke_result_t<F, GtkWindow*> {
    auto found = gtk::find(label);
    if (!found) {
        return fail(found.error());
    }
    return fn((*found)->window);
}

Result<void> window_op(std::string_view label, void (*op)(GtkWindow*)) {
    return with_window(label, [op](GtkWindow* window) -> Result<void> {
        op(window);
        return {};
    });
}

void show(GtkWindow* window) { gtk_widget_set_visible(GTK_WIDGET(window), TRUE); }

}  // namespace

Result<void> close_window(std::string_view label) { return window_op(label, gtk_window_close); }
Result<void> minimize_window(std::string_view label) {
    return window_op(label, gtk_window_minimize);
}
Result<void> unminimize_window(std::string_view label) {
    return window_op(label, gtk_window_unminimize);
}
Result<void> maximize_window(std::string_view label) {
    return window_op(label, gtk_window_maximize);
}
Result<void> unmaximize_window(std::string_view label) {
    return window_op(label, gtk_window_unmaximize);
}
Result<void> show_window(std::string_view label) { return window_op(label, show); }
Result<void> focus_window(std::string_view label) { return window_op(label, gtk_window_present); }

Result<bool> is_window_maximized(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<bool> {
        return gtk_window_is_maximized(window) != FALSE;
    });
}

Result<void> start_window_drag(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<void> {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
        return fail("window is not mapped");
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return fail("no pointer device");
    }
    double x = 0;
    double y = 0;
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y,
                            GDK_CURRENT_TIME);
    return {};
    });
}

}  // namespace orlaya::platform
