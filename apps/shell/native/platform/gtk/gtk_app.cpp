#include <cstdio>

#include "gtk_engine_env.h"
#include "gtk_state.h"

namespace orlaya::platform {
namespace gtk {
namespace {

constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// A later launch (or the desktop's "activate") brings the existing window forward. Each request
// is fire-and-forget.
void present_main() {
    (void)unminimize_window(kMainWindow);
    (void)show_window(kMainWindow);
    (void)focus_window(kMainWindow);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) {
    return guarded(
        "handing the main view to automation",
        []() -> WebKitWebView* {
            auto it = state().windows.find(kMainWindow);
            return it == state().windows.end() ? nullptr : it->second.view;
        },
        nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    // Only C calls and a read of the configuration: nothing here can throw.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state().config.main_window.title.c_str());
    webkit_application_info_set_version(info, 0, 1, 23);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

// A failure here, thrown ones included, ends the application with its text.
void create_main_window(GApplication* app) {
    state().main_created = true;
    Result<void> ready = [] {
        try {
            if (auto created = create_window(state().config.main_window); !created) {
                return created;
            }
            return state().config.setup ? state().config.setup() : Result<void>{};
        } catch (const std::exception& error) {
            return Result<void>(fail(error.what()));
        } catch (...) {
            return Result<void>(fail("unknown error"));
        }
    }();
    if (!ready) {
        state().setup_error = ready.error();
        g_application_quit(app);
    }
}

void on_activate(GApplication* app, gpointer) {
    if (!state().main_created) {
        create_main_window(app);
        return;
    }
    guarded("bringing the main window forward", present_main);
}

void on_open(GApplication* app, GFile** files, gint count, const gchar*, gpointer) {
    std::vector<std::string> urls;
    guarded("reading the addresses to open", [&] {
        for (gint i = 0; i < count; ++i) {
            char* uri = g_file_get_uri(files[i]);
            urls.emplace_back(uri);
            g_free(uri);
        }
    });
    if (!state().main_created) {
        // The first batch is what the application was launched with; the page asks for it.
        guarded("keeping the launch addresses", [&] { state().launch_urls = urls; });
        create_main_window(app);
        return;
    }
    guarded("handing addresses to the chrome", [&] {
        (void)emit_to(kMainWindow, kDeepLinkEvent, urls);
        present_main();
    });
}

// The application menu's standard items: quit, close window and full screen, with their usual
// shortcuts. Editing shortcuts (copy, paste, undo) are the web views' own.
void add_standard_actions(GtkApplication* app) {
    struct Item {
        const char* name;
        const char* accel;
        void (*run)(GtkApplication*);
    };
    static constexpr Item kItems[] = {
        {"quit", "<Control>q", [](GtkApplication* a) { g_application_quit(G_APPLICATION(a)); }},
        {"close-window", "<Control><Shift>w",
         [](GtkApplication* a) {
             if (GtkWindow* window = gtk_application_get_active_window(a)) {
                 gtk_window_close(window);
             }
         }},
        {"toggle-fullscreen", "F11",
         [](GtkApplication* a) {
             if (GtkWindow* window = gtk_application_get_active_window(a)) {
                 if (gtk_window_is_fullscreen(window)) {
                     gtk_window_unfullscreen(window);
                 } else {
                     gtk_window_fullscreen(window);
                 }
             }
         }},
    };
    for (const auto& item : kItems) {
        GSimpleAction* action = g_simple_action_new(item.name, nullptr);
        g_signal_connect(action, "activate",
                         G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                             const auto* entry = static_cast<const Item*>(data);
                             guarded(entry->name, [entry] { entry->run(state().app); });
                         }),
                         const_cast<Item*>(&item));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
        std::string detailed = std::string("app.") + item.name;
        const char* accels[] = {item.accel, nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    }
}

void on_startup(GApplication* app, gpointer) {
    guarded("adding the application's actions",
            [app] { add_standard_actions(GTK_APPLICATION(app)); });
}

// The primary instance emits "startup" while it registers, so the handler must be connected
// before registering or the standard actions (and their shortcuts) never exist.
GtkApplication* new_application(const AppConfig& config, GApplicationFlags extra) {
    GtkApplication* app = gtk_application_new(
        config.app_id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | extra));
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
    return app;
}

}  // namespace
}  // namespace gtk

using gtk::state;

Result<int> run_app(AppConfig config, int argc, char** argv) {
    state().config = std::move(config);
    gtk::prepare_engine_environment();
    gtk::register_asset_scheme();
    WebKitWebContext* context = webkit_web_context_get_default();
    if (state().config.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(gtk::on_automation_started),
                         nullptr);
    }

    GtkApplication* app = gtk::new_application(state().config, G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        // Without a reachable session bus the guard cannot work; run as a separate instance.
        std::fprintf(
            stderr,
            "warning: cannot reach a running Orlaya Browser (%s); starting a separate instance\n",
            error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        g_object_unref(app);
        app = gtk::new_application(state().config, G_APPLICATION_NON_UNIQUE);
    }
    state().app = app;
    g_signal_connect(app, "activate", G_CALLBACK(gtk::on_activate), nullptr);
    g_signal_connect(app, "open", G_CALLBACK(gtk::on_open), nullptr);
    // The loop has ended when the application shuts down, before the toolkit takes its windows
    // down; nothing queued for the main thread may run in between.
    g_signal_connect(app, "shutdown",
                     G_CALLBACK(+[](GApplication*, gpointer) { gtk::end_main_loop(); }), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    gtk::end_main_loop();
    state().app = nullptr;
    g_object_unref(app);
    if (!state().setup_error.empty()) {
        return fail(state().setup_error);
    }
    return status;
}

}  // namespace orlaya::platform
