// The browser's own keys, claimed at the window in the capture phase: a page sees a key only
// after the window has passed on it, so no page can keep them from the browser, however it
// handles its key events.

#include <memory>

#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {
namespace {

using ShortcutHandler = std::function<void(const std::string& action)>;

struct Claim {
    std::string window_label;
    std::string action;
    std::shared_ptr<const ShortcutHandler> handler;
};

bool child_view_has_focus(const std::string& window_label, GtkWindow* window) {
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus == nullptr) {
        return false;
    }
    for (const auto& [label, child] : state().child_views) {
        if (child->window_label != window_label) {
            continue;
        }
        auto* view = GTK_WIDGET(child->view);
        if (focus == view || gtk_widget_is_ancestor(focus, view)) {
            return true;
        }
    }
    return false;
}

// Not handled while the window's own page has focus: the key then reaches that page, which
// acts on it itself, and answering here as well would act twice.
gboolean on_claimed_key(GtkWidget* widget, GVariant*, gpointer data) {
    const auto* claim = static_cast<const Claim*>(data);
    auto it = state().windows.find(claim->window_label);
    if (it == state().windows.end() || GTK_WIDGET(it->second.window) != widget ||
        !child_view_has_focus(claim->window_label, it->second.window)) {
        return FALSE;
    }
    auto handler = claim->handler;
    guarded("a browser shortcut", [&] { (*handler)(claim->action); });
    return TRUE;
}

}  // namespace

void claim_shortcuts(GtkWindow* window, const WindowConfig& config) {
    if (config.shortcuts.empty() || !config.on_shortcut) {
        return;
    }
    auto handler = std::make_shared<const ShortcutHandler>(config.on_shortcut);
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    for (const auto& binding : config.shortcuts) {
        GtkShortcutTrigger* trigger =
            gtk_shortcut_trigger_parse_string(binding.accelerator.c_str());
        if (trigger == nullptr) {
            g_warning("not a key: %s", binding.accelerator.c_str());
            continue;
        }
        GtkShortcutAction* action = gtk_callback_action_new(
            on_claimed_key, new Claim{config.label, binding.action, handler},
            [](gpointer data) { delete static_cast<Claim*>(data); });
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                             gtk_shortcut_new(trigger, action));
    }
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

}  // namespace gtk

using gtk::state;

Result<void> focus_window_page(std::string_view label) {
    auto it = state().windows.find(label);
    if (it == state().windows.end()) {
        return fail("window not found: " + std::string(label));
    }
    if (!gtk_widget_grab_focus(GTK_WIDGET(it->second.view))) {
        return fail("the window's page cannot take keyboard focus");
    }
    return {};
}

}  // namespace orlaya::platform
