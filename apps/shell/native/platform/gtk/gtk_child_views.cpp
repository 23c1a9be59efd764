// Web views laid over a window's page. The window's overlay allocates each one exactly at its
// rectangle, so the chrome page decides where content goes, point for point.

#include <cmath>
#include <type_traits>

#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {
namespace {

constexpr const char* kChildKey = kChildViewKey;

ChildView* child_of(WebKitWebView* view) {
    return static_cast<ChildView*>(g_object_get_data(G_OBJECT(view), kChildKey));
}

Result<ChildView*> find_child(std::string_view label) {
    auto it = state().child_views.find(label);
    if (it == state().child_views.end()) {
        return fail("web view not found: " + std::string(label));
    }
    return it->second.get();
}

gboolean decide_child_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    ChildView* child = child_of(view);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    const char* uri = webkit_uri_request_get_uri(request);
    if (child == nullptr) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Pages never get a window of their own; the handler may ask the chrome for a tab.
        webkit_policy_decision_ignore(decision);
        guarded("a new-window handler", [&] {
            auto handler = child->handlers.on_new_window;
            if (handler) {
                handler(uri != nullptr ? uri : "");
            }
        });
        return TRUE;
    }
    // A filter that fails refuses.
    bool allowed = guarded(
        "a navigation filter",
        [&] {
            auto filter = child->handlers.allow_navigation;
            return !filter || filter(uri != nullptr ? uri : "");
        },
        false);
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// Safety net behind the new-window decision: the engine gets no view to open.
GtkWidget* refuse_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void on_child_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    ChildView* child = child_of(view);
    if (child == nullptr) {
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        child->load = {};
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        child->load.shown = true;
        return;
    } else if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    LoadState load = child->load;
    LoadPhase phase = event == WEBKIT_LOAD_STARTED  ? LoadPhase::Started
                      : load.shown && !load.refused ? LoadPhase::Finished
                                                    : LoadPhase::Failed;
    if (child->handlers.on_load) {
        const char* uri = webkit_web_view_get_uri(view);
        guarded("a page-load handler", [&] {
            auto handler = child->handlers.on_load;
            handler(phase, uri != nullptr ? uri : "");
        });
    }
    // The engine gives up on a redirect it cannot follow only after it has put the redirecting
    // address in place, so the page the user was on is brought back.
    if (load.shown && load.refused && webkit_web_view_can_go_back(view)) {
        webkit_web_view_go_back(view);
    }
}

// A redirect the engine cannot follow (to a data, file or custom address) ends the load with an
// error. Its target is put to the navigation filter like any other address the page goes to (so
// an ecosystem address still reaches the chrome); a refused target gets no error page, which
// would put the view at the refused address. Network failures get no error page either: the
// chrome draws its own, and the view stays at its earlier page and address.
gboolean on_child_load_failed(WebKitWebView* view, WebKitLoadEvent, char* failing_uri,
                              GError* error, gpointer) {
    ChildView* child = child_of(view);
    if (child == nullptr || failing_uri == nullptr) {
        return FALSE;
    }
    if (child->handlers.allow_navigation) {
        // A filter that fails refuses, as it does for the navigation itself.
        bool allowed = guarded(
            "a navigation filter",
            [&] {
                auto filter = child->handlers.allow_navigation;
                return filter(failing_uri);
            },
            false);
        if (!allowed) {
            child->load.refused = true;
            return TRUE;
        }
    }
    return report_network_failure(*child, failing_uri, error) ? TRUE : FALSE;
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptJsonDone> done(static_cast<ScriptJsonDone*>(data));
    guarded("a script's answer", [&] { (*done)(finish_script(source, result)); });
}

void unpublish_placement(std::string_view label);

// A view can go before its record does: when its window is destroyed, the toolkit takes the
// window's children down before the window's own destroy signal, so the record goes with the
// view, while the view is still a valid object.
void on_child_destroy(GtkWidget* widget, gpointer data) {
    const auto* label = static_cast<const std::string*>(data);
    guarded("forgetting a closed web view", [&] {
        auto it = state().child_views.find(*label);
        if (it == state().child_views.end() || GTK_WIDGET(it->second->view) != widget) {
            return;
        }
        g_object_set_data(G_OBJECT(widget), kChildKey, nullptr);
        unpublish_placement(*label);
        state().child_views.erase(it);
    });
}

// Called after every change of a view's rectangle or visibility, on the main thread.
void publish_placement(const ChildView& child) {
    ChildViewPlacement placement{child.rect, gtk_widget_get_visible(GTK_WIDGET(child.view)) != 0};
    std::lock_guard<std::mutex> lock(state().placements_mutex);
    state().placements.insert_or_assign(child.label, placement);
}

void unpublish_placement(std::string_view label) {
    std::lock_guard<std::mutex> lock(state().placements_mutex);
    if (auto it = state().placements.find(label); it != state().placements.end()) {
        state().placements.erase(it);
    }
}

void relayout(ChildView* child) {
    gtk_widget_queue_allocate(GTK_WIDGET(child->overlay));
    publish_placement(*child);
}

}  // namespace

// Arithmetic on the recorded rectangle only: nothing here can throw.
gboolean place_child_view(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
    if (!WEBKIT_IS_WEB_VIEW(widget)) {
        return FALSE;
    }
    ChildView* child = child_of(WEBKIT_WEB_VIEW(widget));
    if (child == nullptr) {
        return FALSE;
    }
    allocation->x = static_cast<int>(std::lround(child->rect.x));
    allocation->y = static_cast<int>(std::lround(child->rect.y));
    allocation->width = std::max(1, static_cast<int>(std::lround(child->rect.width)));
    allocation->height = std::max(1, static_cast<int>(std::lround(child->rect.height)));
    return TRUE;
}

void forget_child_views(const std::string& window_label) {
    auto& views = state().child_views;
    for (auto it = views.begin(); it != views.end();) {
        if (it->second->window_label == window_label) {
            g_object_set_data(G_OBJECT(it->second->view), kChildKey, nullptr);
            unpublish_placement(it->first);
            it = views.erase(it);
        } else {
            ++it;
        }
    }
}

gboolean decide_window_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    const char* uri = webkit_uri_request_get_uri(request);
    // A filter that fails refuses.
    bool allowed = guarded(
        "a navigation filter",
        [&] {
            // A copy: the filter may close the window whose handler owns the original.
            NavigationFilter filter = *static_cast<NavigationFilter*>(data);
            return filter(uri != nullptr ? uri : "");
        },
        false);
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

}  // namespace gtk

using gtk::state;

bool child_view_exists(std::string_view label) {
    return state().child_views.contains(label);
}

std::optional<ChildViewPlacement> child_view_placement(std::string_view label) {
    std::lock_guard<std::mutex> lock(state().placements_mutex);
    auto it = state().placements.find(label);
    if (it == state().placements.end()) {
        return std::nullopt;
    }
    return it->second;
}

Result<void> create_child_view(std::string_view window_label, ChildViewConfig config) {
    auto window = state().windows.find(window_label);
    if (window == state().windows.end()) {
        return fail("window not found: " + std::string(window_label));
    }
    if (child_view_exists(config.label)) {
        return fail("a web view labelled " + config.label + " already exists");
    }
    auto child = std::make_unique<gtk::ChildView>();
    child->label = config.label;
    child->window_label = std::string(window_label);
    child->overlay = window->second.overlay;
    child->rect = config.rect;
    child->handlers = std::move(config.handlers);
    child->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", gtk::shared_session(), nullptr));
    g_object_set_data(G_OBJECT(child->view), gtk::kChildKey, child.get());
    g_signal_connect(child->view, "decide-policy", G_CALLBACK(gtk::decide_child_policy), nullptr);
    g_signal_connect(child->view, "create", G_CALLBACK(gtk::refuse_create), nullptr);
    g_signal_connect(child->view, "load-changed", G_CALLBACK(gtk::on_child_load), nullptr);
    g_signal_connect(child->view, "load-failed", G_CALLBACK(gtk::on_child_load_failed), nullptr);
    g_signal_connect_data(
        child->view, "destroy", G_CALLBACK(gtk::on_child_destroy), new std::string(config.label),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
    gtk::watch_child_reports(*child);
    gtk_overlay_add_overlay(child->overlay, GTK_WIDGET(child->view));
    webkit_web_view_load_uri(child->view, config.url.c_str());
    gtk::publish_placement(*child);
    state().child_views.emplace(config.label, std::move(child));
    return {};
}

namespace {

// Runs `fn` on the child view labelled `label`, or answers why there is none.
template <class F>
auto with_child(std::string_view label, F&& fn) -> std::invoke_result_t<F, gtk::ChildView*> {
    auto child = gtk::find_child(label);
    if (!child) {
        return fail(child.error());
    }
    return fn(*child);
}

// Lays the view out again only when its rectangle really changed: the chrome re-sends unchanged
// rectangles on every layout pass.
template <class F>
Result<void> place(std::string_view label, F&& change) {
    return with_child(label, [&](gtk::ChildView* child) -> Result<void> {
        Rect next = child->rect;
        change(next);
        if (next != child->rect) {
            child->rect = next;
            gtk::relayout(child);
        }
        return {};
    });
}

Result<void> set_visible(std::string_view label, bool visible) {
    return with_child(label, [visible](gtk::ChildView* child) -> Result<void> {
        gtk_widget_set_visible(GTK_WIDGET(child->view), visible ? TRUE : FALSE);
        gtk::publish_placement(*child);
        return {};
    });
}

}  // namespace

Result<void> set_child_view_position(std::string_view label, double x, double y) {
    return place(label, [x, y](Rect& rect) {
        rect.x = x;
        rect.y = y;
    });
}

Result<void> set_child_view_size(std::string_view label, double width, double height) {
    return place(label, [width, height](Rect& rect) {
        rect.width = width;
        rect.height = height;
    });
}

Result<void> show_child_view(std::string_view label) {
    return set_visible(label, true);
}

Result<void> hide_child_view(std::string_view label) {
    return set_visible(label, false);
}

Result<void> close_child_view(std::string_view label) {
    auto it = state().child_views.find(label);
    if (it == state().child_views.end()) {
        return fail("web view not found: " + std::string(label));
    }
    std::unique_ptr<gtk::ChildView> child = std::move(it->second);
    state().child_views.erase(it);
    gtk::unpublish_placement(label);
    g_object_set_data(G_OBJECT(child->view), gtk::kChildKey, nullptr);
    gtk_overlay_remove_overlay(child->overlay, GTK_WIDGET(child->view));
    return {};
}

Result<void> navigate_child_view(std::string_view label, const std::string& url) {
    auto child = gtk::find_child(label);
    if (!child) {
        return fail(child.error());
    }
    webkit_web_view_load_uri((*child)->view, url.c_str());
    return {};
}

Result<std::string> child_view_uri(std::string_view label) {
    auto child = gtk::find_child(label);
    if (!child) {
        return fail(child.error());
    }
    const char* uri = webkit_web_view_get_uri((*child)->view);
    if (uri == nullptr || uri[0] == '\0') {
        return fail("the web view has no address");
    }
    return std::string(uri);
}

Result<void> run_script_in_child_view(std::string_view label, const std::string& script) {
    auto child = gtk::find_child(label);
    if (!child) {
        return fail(child.error());
    }
    webkit_web_view_call_async_javascript_function((*child)->view, script.c_str(),
                                                   static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<void> eval_in_child_view(std::string_view label, const std::string& script,
                                ScriptJsonDone done) {
    auto child = gtk::find_child(label);
    if (!child) {
        return fail(child.error());
    }
    // Run as a function body, the way the engine runs scripts in a page's own world.
    std::string body = "return " + script;
    webkit_web_view_call_async_javascript_function(
        (*child)->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr, gtk::on_eval_done, new ScriptJsonDone(std::move(done)));
    return {};
}

}  // namespace orlaya::platform
