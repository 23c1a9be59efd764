/*
 * Implements the window half of the platform seam on GTK, keyed by label in the process-wide
 * state. create_window builds a toplevel whose child is an overlay over the window's own web view,
 * connects its signal handlers and records the WindowEntry. The destroy signal and close_window
 * both drop the record through forget_window, which also drops the window's child views and its
 * bridge label. Most operations resolve the label through find or with_window and fail with
 * "window not found" otherwise. Presses on bridged pages are recorded for start_window_drag, and
 * script answers travel through heap-held callbacks freed once they finish.
 */
#include "gtk_state.h"
#include "gtk_window_system.h"

namespace orlaya::platform {
namespace gtk {

// A function-local static, so it is built on first use and shared by the whole process; the
// language makes that first initialization thread-safe.
PlatformState& state() {
    static PlatformState instance;
    return instance;
}

// The window record goes first, then its child views, then the bridge label under its mutex, since
// emitters read bridge_windows on any thread. `label` must not refer to the map's own key: it is
// read again after the erase.
void forget_window(const std::string& label) {
    state().windows.erase(label);
    forget_child_views(label);
    std::lock_guard<std::mutex> lock(state().bridge_mutex);
    state().bridge_windows.erase(label);
}

// A null value is the failure case: the error text is copied before the GError is freed, and
// "script failed" stands in when the engine gave none. An undefined result, or a null from
// jsc_value_to_json, both come back as the text "null".
Result<std::string> finish_script(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        std::string message = error != nullptr ? error->message : "script failed";
        g_clear_error(&error);
        return fail(message);
    }
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    std::string json = text != nullptr ? text : "null";
    g_free(text);
    g_object_unref(value);
    return json;
}

namespace {

// `data` is the heap label from create_window, freed by free_string. The widget comparison matters
// because close_window forgets the label before the widget goes, and a new window may reuse it;
// only the record that still points at this widget is dropped.
void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* label = static_cast<std::string*>(data);
    guarded("forgetting a closed window", [&] {
        // A closed window's label may already belong to a new window by the time it goes.
        auto it = state().windows.find(*label);
        if (it != state().windows.end() && GTK_WIDGET(it->second.window) == widget) {
            forget_window(*label);
        }
    });
}

// Runs once, since it returns G_SOURCE_REMOVE; the reference taken in close_window keeps the
// window alive until here and is released by the source's destroy notify.
gboolean close_later(gpointer data) {
    gtk_window_close(GTK_WINDOW(data));
    return G_SOURCE_REMOVE;
}

// Destroy notifier for every std::string handed to g_signal_connect_data in this file.
void free_string(gpointer data, GClosure*) {
    delete static_cast<std::string*>(data);
}

// Keeps the trusted view on the application's own documents. The engine's navigation policy
// cannot tell a frame from the top document, and frames the content policy allows must load, so
// the check runs when a top-level document commits: anything else is replaced by the start page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    // A check that fails counts as untrusted: the start page comes back.
    bool trusted =
        uri == nullptr || g_str_has_prefix(uri, "about:") ||
        guarded(
            "checking the chrome's address", [uri] { return is_trusted_page_uri(uri); }, false);
    if (!trusted) {
        webkit_web_view_load_uri(view, static_cast<std::string*>(data)->c_str());
    }
}

// Finds the window again by label, because the gesture can outlive the record once forget_window
// has run.
void note_press(GtkGestureClick* gesture, double x, double y, const std::string* label) {
    auto it = state().windows.find(*label);
    if (it == state().windows.end()) {
        return;
    }
    auto* controller = GTK_EVENT_CONTROLLER(gesture);
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    graphene_point_t in_widget = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t in_window;
    // Press coordinates are relative to the view; when the conversion to window coordinates fails
    // they are used unchanged.
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(it->second.window), &in_widget, &in_window)) {
        in_window = in_widget;
    }
    // Surface coordinates include the window's own frame offset (client-side shadows).
    double frame_x = 0;
    double frame_y = 0;
    // Example: a press at (100, 40) in the window with a frame offset of (12, 12) is stored as
    // (112, 52), the surface coordinates gdk_toplevel_begin_move expects.
    gtk_native_get_surface_transform(GTK_NATIVE(it->second.window), &frame_x, &frame_y);
    it->second.last_press = {
        .device = gtk_event_controller_get_current_event_device(controller),
        .button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)),
        .x = in_window.x + frame_x,
        .y = in_window.y + frame_y,
        .time = gtk_event_controller_get_current_event_time(controller),
    };
}

void on_press(GtkGestureClick* gesture, gint, double x, double y, gpointer data) {
    guarded("noting a pointer press",
            [&] { note_press(gesture, x, y, static_cast<std::string*>(data)); });
}

// Watches presses on the page without claiming them, so the page still gets every click.
void track_presses(GtkWidget* view, const std::string& label) {
    // Button 0 makes the gesture listen to every button, and the capture phase lets it see the
    // press before the view; the label copy lives as long as the handler.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect_data(click, "pressed", G_CALLBACK(on_press), new std::string(label),
                          free_string, GConnectFlags{});
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));
}

// Parses with exceptions off, so text that is not JSON yields a discarded value rather than a
// throw; `done` then gets a failure.
void answer_script(GObject* source, GAsyncResult* result, const ScriptDone& done) {
    auto text = finish_script(source, result);
    if (!text) {
        done(fail(text.error()));
        return;
    }
    Json answer = Json::parse(*text, nullptr, false);
    if (answer.is_discarded()) {
        done(fail("script result is not JSON"));
        return;
    }
    done(std::move(answer));
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership of the ScriptDone allocated in run_script_in_window, so it is deleted
    // after the answer even if answer_script throws.
    std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
    guarded("a script's answer", [&] { answer_script(source, result, *done); });
}

// The pointer stays valid only until that label's record is erased.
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

bool window_exists(std::string_view label) {
    return state().windows.contains(label);
}

// A duplicate label fails before any widget is made, so a failed call leaves no half-built window
// behind.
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
    gtk::add_start_script(content, config.start_script);
    // Automation needs the application-wide flag, and then applies to the main window or to a
    // window that opts in itself.
    bool automated =
        state().config.automation && (config.label == kMainWindow || config.automation);
    // A view driven by automation keeps the session the engine gives such views; every other
    // view shares the tabs' session, so a sign-in's cookies reach the tabs and one network
    // process serves them all.
    entry.view =
        automated
            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                           "is-controlled-by-automation", TRUE, nullptr))
            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                           "network-session", gtk::shared_session(), nullptr));
    g_object_unref(content);
    gtk::paint_background(entry.window, entry.view, config);
    gtk::claim_shortcuts(entry.window, config);
    // Only bridged windows are held to the application's own documents; the heap copy of
    // config.url is the page they fall back to.
    if (config.bridge == Bridge::Commands) {
        g_signal_connect_data(entry.view, "load-changed", G_CALLBACK(gtk::on_load_changed),
                              new std::string(config.url), gtk::free_string, GConnectFlags{});
    }

    if (config.bridge == Bridge::Commands) {
        gtk::track_presses(GTK_WIDGET(entry.view), config.label);
    }
    // An empty filter connects nothing; otherwise a heap copy of the filter is deleted when the
    // handler is disconnected.
    if (config.allow_navigation) {
        g_signal_connect_data(
            entry.view, "decide-policy", G_CALLBACK(gtk::decide_window_policy),
            new NavigationFilter(config.allow_navigation),
            [](gpointer data, GClosure*) { delete static_cast<NavigationFilter*>(data); },
            GConnectFlags{});
    }
    entry.overlay = GTK_OVERLAY(gtk_overlay_new());
    // Connected once per window overlay with no data; child views are placed by the rectangles
    // kept in their records.
    g_signal_connect(entry.overlay, "get-child-position", G_CALLBACK(gtk::place_child_view),
                     nullptr);
    gtk_overlay_set_child(entry.overlay, GTK_WIDGET(entry.view));
    gtk_window_set_child(entry.window, GTK_WIDGET(entry.overlay));
    g_signal_connect_data(entry.window, "destroy", G_CALLBACK(gtk::on_window_destroy),
                          new std::string(config.label), gtk::free_string, GConnectFlags{});

    // The entry is recorded only after every widget and handler exists; the map keeps a copy of
    // it.
    state().windows.emplace(config.label, entry);
    // Emitters on other threads read this set, hence the lock.
    if (config.bridge == Bridge::Commands) {
        std::lock_guard<std::mutex> lock(state().bridge_mutex);
        state().bridge_windows.insert(config.label);
    }
    webkit_web_view_load_uri(entry.view, config.url.c_str());
    // Visible and focused presents the window; visible alone shows it without asking for focus;
    // otherwise the window stays hidden until show_window.
    if (config.visible && config.focus) {
        gtk_window_present(entry.window);
    } else if (config.visible) {
        gtk::show_without_focus(entry.window);
    }
    return {};
}

namespace {

// The lambda's own Result type is the return type, so the "not found" failure must convert to it,
// as fail's result does for Result<void>, Result<bool> and Result<Size> here.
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

// Plain visibility change; focus_window uses gtk_window_present, which also asks for focus.
void show(GtkWindow* window) {
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
}

}  // namespace

// The label is free at once; the window itself goes on the next turn of the loop, so a page's
// own handler (a navigation filter) may close the window it runs in.
Result<void> close_window(std::string_view label) {
    auto found = gtk::find(label);
    if (!found) {
        return fail(found.error());
    }
    // The pointer is taken before forget_window erases the record that holds it.
    GtkWindow* window = (*found)->window;
    gtk::forget_window(std::string(label));
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    // Hiding at once keeps the window off screen while the actual close waits for the idle
    // callback, which holds its own reference.
    g_idle_add_full(G_PRIORITY_DEFAULT, gtk::close_later, g_object_ref(window), g_object_unref);
    return {};
}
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
Result<void> show_window(std::string_view label) {
    return window_op(label, show);
}
Result<void> focus_window(std::string_view label) {
    return window_op(label, gtk_window_present);
}

Result<bool> is_window_maximized(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<bool> {
        return gtk_window_is_maximized(window) != FALSE;
    });
}

Result<void> start_window_drag(std::string_view label) {
    auto found = gtk::find(label);
    if (!found) {
        return fail(found.error());
    }
    gtk::WindowEntry& entry = **found;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(entry.window));
    // A window that is not mapped has no toplevel surface to move.
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
        return fail("window is not mapped");
    }
    const gtk::LastPress& press = entry.last_press;
    // Only track_presses fills last_press, and only bridged windows get it, so every other window
    // fails here.
    if (press.device == nullptr || press.button != GDK_BUTTON_PRIMARY) {
        return fail("no primary button press to start a window move from");
    }
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press.device, static_cast<int>(press.button),
                            press.x, press.y, press.time);
    return {};
}

Result<std::string> window_uri(std::string_view label) {
    auto found = gtk::find(label);
    if (!found) {
        return fail(found.error());
    }
    const char* uri = webkit_web_view_get_uri((*found)->view);
    if (uri == nullptr) {
        return fail("the window's page has no address");
    }
    return std::string(uri);
}

Result<void> navigate_window(std::string_view label, const std::string& url) {
    auto found = gtk::find(label);
    if (!found) {
        return fail(found.error());
    }
    webkit_web_view_load_uri((*found)->view, url.c_str());
    return {};
}

Result<Size> window_inner_size(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<Size> {
        int width = gtk_widget_get_width(GTK_WIDGET(window));
        // Logical sizes; they are zero or less before the first layout. Example: default size 800
        // by 600 at scale 2 gives 1600 by 1200.
        int height = gtk_widget_get_height(GTK_WIDGET(window));
        if (width <= 0 || height <= 0) {
            // Not laid out yet: the size it will open with.
            gtk_window_get_default_size(window, &width, &height);
        }
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
        return Size{width * scale, height * scale};
    });
}

Result<void> set_window_size(std::string_view label, Size size) {
    return with_window(label, [size](GtkWindow* window) -> Result<void> {
        gtk::resize_window(window, size.width, size.height);
        return {};
    });
}

Result<bool> is_window_minimized(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<bool> {
        // Unlike is_window_maximized, this needs a mapped surface to read the toplevel state from.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
            return fail("window is not mapped");
        }
        return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    });
}

Result<bool> is_window_focused(std::string_view label) {
    return with_window(label, [](GtkWindow* window) -> Result<bool> {
        return gtk_window_is_active(window) != FALSE;
    });
}

void run_script_in_window(std::string_view label, const std::string& body, ScriptDone done) {
    auto found = gtk::find(label);
    if (!found) {
        // A missing window answers `done` at once; otherwise `done` moves to the heap and
        // on_script_done owns and frees it.
        done(fail(found.error()));
        return;
    }
    webkit_web_view_call_async_javascript_function(
        (*found)->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr, gtk::on_script_done, new ScriptDone(std::move(done)));
}

void quit_app() {
    // Does nothing when no application was created.
    if (state().app != nullptr) {
        g_application_quit(G_APPLICATION(state().app));
    }
}

}  // namespace orlaya::platform
