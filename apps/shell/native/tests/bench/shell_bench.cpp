// Measures the command bridge against the bare engine mechanism it is built on, in one run:
//   - round trips per second of a synchronous command from the chrome page, against a bare
//     script-message-handler round trip in a plain web view;
//   - events per second from the native side to the chrome page;
//   - launch to the chrome's first frame painted with its restored tabs, against launch to a bare
//     window's first frame painted with its one page.
// Prints each figure and the ratio. Usage: orlaya_shell_bench [--round-trips N] [--events N]
// [--starts N]. The binary re-runs itself (--cold ours|bare) for the cold-start samples.

#include <gtk/gtk.h>
#include <time.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_process.h"
#include "gtk_engine_env.h"
#include "gtk_state.h"
#include "identity/app_identity.h"

namespace {

using orlaya::App;
using orlaya::Json;
using orlaya::Result;
using orlaya::bench::median;

// ---- the bare mechanism: one web view, one handler that echoes what it gets ----------------

constexpr const char* kBarePage =
    "<!doctype html><html><head><title>bare</title></head><body><div "
    "id=root><p>bare</p></div></body>"
    "</html>";

// Hands the received value straight back as the reply, so the page's postMessage promise resolves
// with what it sent. Returning TRUE reports that the message was handled.
gboolean bare_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer) {
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

// The window holds the view as its child. Both are created by open_bare_window and live as long as
// the window.
struct Bare {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

Bare open_bare_window(GtkApplication* app, const std::string& start_script = "") {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The optional script is injected at document start, in the top frame only. The cold start
    // uses it to install the paint probe.
    if (!start_script.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        // add_script keeps its own reference, so the local one is dropped at once.
        webkit_user_script_unref(script);
    }
    // The signal detail and the registered name must both be "bare", matching
    // window.webkit.messageHandlers.bare in the page's script.
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(bare_echo),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare",
                                                                           nullptr);
    Bare bare;
    bare.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    // The view was given the manager at construction, so dropping this reference leaves the
    // manager owned by the view.
    g_object_unref(manager);
    bare.window = GTK_WINDOW(gtk_application_window_new(app));
    // As large as the main window, so both first frames paint as many pixels.
    gtk_window_set_default_size(bare.window, orlaya::identity::kMainWidth,
                                orlaya::identity::kMainHeight);
    gtk_window_set_child(bare.window, GTK_WIDGET(bare.view));
    // No base URI, so the bare page loads no resources of its own.
    webkit_web_view_load_html(bare.view, kBarePage, nullptr);
    gtk_window_present(bare.window);
    return bare;
}

using Done = std::function<void(Result<Json>)>;

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership of the Done that run_in_view allocated, so it is freed on both the
    // error path and the success path.
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    // A null value means the script threw or failed. The message is copied before the error is
    // cleared.
    if (value == nullptr) {
        std::string message = error->message;
        g_clear_error(&error);
        (*done)(orlaya::fail(message));
        return;
    }
    char* text = jsc_value_to_json(value, 0);
    // A value with no JSON form gives null text, which is parsed as JSON null. Parsing is asked
    // not to throw.
    Json json = Json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
    g_object_unref(value);
    (*done)(json);
}

void run_in_view(WebKitWebView* view, const std::string& body, Done done) {
    // The body runs as an async function, so it may await and return a value. A length of -1 means
    // body is NUL-terminated. The heap Done is freed by script_done.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, script_done,
                                                   new Done(std::move(done)));
}

// Sends a script until it runs in a loaded document (one sent before the first commit dies with
// the blank document).
void run_when_loaded(std::function<void(const std::string&, Done)> run, std::string body, Done done,
                     int attempts = 0) {
    run(body, [run, body, done, attempts](Result<Json> result) {
        // Any failure is retried at once with no delay, not only a script lost with the blank
        // document. After 100 retries, the 101st failure is passed on to done.
        if (!result && attempts < 100) {
            run_when_loaded(run, body, done, attempts + 1);
            return;
        }
        done(std::move(result));
    });
}

// Polls every 2 ms for up to 30 s until the document is complete and #root has children. When
// NEED_BRIDGE is true, it also waits for window.__ORLAYA__.
constexpr const char* kWaitReady = R"JS(
const deadline = Date.now() + 30000;
while (!(document.readyState === 'complete' && document.getElementById('root') &&
         document.getElementById('root').children.length > 0 && (!NEED_BRIDGE || window.__ORLAYA__))) {
  if (Date.now() > deadline) throw new Error('page did not become ready');
  await new Promise((r) => setTimeout(r, 2));
}
)JS";

std::string wait_ready(bool need_bridge) {
    std::string body = kWaitReady;
    // Only the first NEED_BRIDGE is replaced with a literal true or false.
    auto at = body.find("NEED_BRIDGE");
    body.replace(at, std::strlen("NEED_BRIDGE"), need_bridge ? "true" : "false");
    return body;
}

std::string round_trip_script(const std::string& call, int count) {
    // The wait requires the bridge only when the call uses __ORLAYA__. The script returns the
    // elapsed milliseconds of count sequential awaited calls, after 50 untimed ones.
    return wait_ready(call.find("__ORLAYA__") != std::string::npos) +
           "for (let i = 0; i < 50; i++) await " + call +
           ";\n"  // warm-up
           "const t0 = performance.now();\n"
           "for (let i = 0; i < " +
           std::to_string(count) + "; i++) await " + call +
           ";\n"
           "return performance.now() - t0;\n";
}

// ---- the measurements in one process -------------------------------------------------------

struct Figures {
    // Each entry is the milliseconds for one whole batch of round trips, one entry per round.
    std::vector<double> ours_ms;
    std::vector<double> bare_ms;
    double events_ms = 0;
    std::string error;
};

Result<void> register_bench_commands(App& app, int events) {
    // A synchronous command that answers with the number it was given. An argument that is missing
    // or not a number becomes a failure.
    auto echo =
        app.registry.add({"bench_echo",
                          orlaya::Mode::Sync,
                          {{"i", orlaya::ArgType::Number}},
                          [](const orlaya::CallContext&, const orlaya::Args& args) -> Result<Json> {
                              auto i = args.number("i");
                              if (!i) {
                                  return orlaya::fail(i.error());
                              }
                              return Json(*i);
                          }});
    if (!echo) {
        return echo;
    }
    // Registered only if bench_echo was added, since a failed add returns early above.
    return app.registry.add(
        {"bench_emit", orlaya::Mode::Async, {}, [events](auto&, auto&) -> Result<Json> {
             for (int i = 0; i < events; ++i) {
                 // Sends event payloads 0 through events-1 in order to the main window. The first
                 // failed emit stops the loop and fails the command.
                 auto sent = orlaya::platform::emit_to(orlaya::platform::kMainWindow, "bench", i);
                 if (!sent) {
                     return orlaya::fail(sent.error());
                 }
             }
             return Json(nullptr);
         }});
}

int measure(int round_trips, int events, int rounds) {
    auto app = std::make_unique<App>();
    if (!orlaya::register_commands(*app) || !register_bench_commands(*app, events)) {
        std::fprintf(stderr, "cannot register commands\n");
        return 1;
    }
    Figures figures;
    Bare bare;
    // Scripts for our side run in the main window through the platform layer; those for the bare
    // side run in the bare view.
    auto ours_run = [](const std::string& body, Done done) {
        orlaya::platform::run_script_in_window(orlaya::platform::kMainWindow, body, done);
    };
    auto bare_run = [&bare](const std::string& body, Done done) {
        run_in_view(bare.view, body, std::move(done));
    };
    std::string ours_script =
        round_trip_script("window.__ORLAYA__.invoke('bench_echo', {i})", round_trips);
    // The bare call sends a JSON string naming the command and its argument, so both sides move a
    // payload of similar shape.
    std::string bare_script = round_trip_script(
        "window.webkit.messageHandlers.bare.postMessage(JSON.stringify({name: 'bench_echo', args: "
        "{i}}))",
        round_trips);
    // The listener is registered before invoke, so no event can arrive unseen. The timer covers
    // the invoke and every delivery, and the listener is removed once the count reaches events.
    std::string events_script = wait_ready(true) +
                                "let seen = 0;\n"
                                "const all = new Promise((resolve) => { const off = "
                                "window.__ORLAYA__.listen('bench', () => { if (++seen === " +
                                std::to_string(events) +
                                ") { off(); resolve(); } }); });\n"
                                "const t0 = performance.now();\n"
                                "await window.__ORLAYA__.invoke('bench_emit', {});\n"
                                "await all;\n"
                                "return performance.now() - t0;\n";

    // Rounds alternate between the two mechanisms so that drift affects both alike.
    std::function<void(int)> next_round;
    // Stores the batch time, or records the error and returns false so the caller quits.
    auto finish = [&figures](Result<Json> r, std::vector<double>& into) {
        if (!r) {
            figures.error = r.error();
            return false;
        }
        into.push_back(r->get<double>());
        return true;
    };
    // Each step starts only from the previous step's result, so the two pages never run at the
    // same time. Round order is bare, then ours; after the last round the event test runs once,
    // then the application quits.
    next_round = [&](int round) {
        if (round == rounds) {
            run_when_loaded(ours_run, events_script, [&](Result<Json> r) {
                if (r) {
                    figures.events_ms = r->get<double>();
                } else {
                    figures.error = r.error();
                }
                orlaya::platform::quit_app();
            });
            return;
        }
        run_when_loaded(bare_run, bare_script, [&, round](Result<Json> r) {
            if (!finish(std::move(r), figures.bare_ms)) {
                orlaya::platform::quit_app();
                return;
            }
            run_when_loaded(ours_run, ours_script, [&, round](Result<Json> r2) {
                if (!finish(std::move(r2), figures.ours_ms)) {
                    orlaya::platform::quit_app();
                    return;
                }
                next_round(round + 1);
            });
        });
    };
    orlaya::SetupStep start = [&](App&) -> Result<void> {
        // Opened inside setup, when the GTK application exists. The bare window must exist before
        // round 0 sends its first script.
        bare = open_bare_window(GTK_APPLICATION(g_application_get_default()));
        next_round(0);
        return {};
    };
    auto config = orlaya::build_app_config(*app, {}, {start});
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return 1;
    }
    config->app_id = "com.tamberlyx.OrlayaBrowser.Bench";
    char name[] = "orlaya_shell_bench";
    char* argv[] = {name, nullptr};
    // Blocks until one of the quit_app calls above ends the main loop.
    auto status = orlaya::platform::run_app(std::move(*config), 1, argv);
    if (!status || !figures.error.empty()) {
        std::fprintf(stderr, "bench failed: %s\n",
                     !status ? status.error().c_str() : figures.error.c_str());
        return 1;
    }
    double ours = median(figures.ours_ms);
    double bare_ms = median(figures.bare_ms);
    // Per call and per second from a batch. For example, 2000 round trips in 100 ms give 100 *
    // 1000 / 2000 = 50 us and 2000 * 1000 / 100 = 20000/s.
    std::printf("command round trip (sync): %.1f us  (%.0f/s)\n", ours * 1000 / round_trips,
                round_trips * 1000 / ours);
    std::printf("bare message-handler round trip: %.1f us  (%.0f/s)\n",
                bare_ms * 1000 / round_trips, round_trips * 1000 / bare_ms);
    std::printf("ratio command/bare round trip: %.2fx  (budget 1.20x)\n", ours / bare_ms);
    // For example, 20000 events in 500 ms give 20000 * 1000 / 500 = 40000 events/s.
    std::printf("events native->page: %.0f events/s  (budget >= 20000)\n",
                events * 1000 / figures.events_ms);
    return 0;
}

// ---- cold start ----------------------------------------------------------------------------
//
// From the launch of the process to the first frame the page has painted with its content: for
// the chrome, the tab strip showing the restored tabs; for the bare window, its one page. A probe
// set at document start watches the document and, once the content is there, waits two animation
// frames (the second one starts only after the first was painted) and records the wall-clock time.

constexpr const char* kPaintProbe = R"JS((() => {
  const ready = () => READY;
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__benchPainted = performance.timeOrigin + performance.now();
    }));
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
})();)JS";

// The tabs the chrome restores; pages of its own, so no tab loads anything from the network.
const std::vector<std::string> kRestoredTitles{"Bench tab one", "Bench tab two", "Bench tab three"};

std::string restored_tabs_document() {
    Json tabs = Json::array();
    for (size_t i = 0; i < kRestoredTitles.size(); ++i) {
        // Each tab is a newtab page with a one-entry history at index 0, so restoring it loads
        // nothing from outside the application.
        tabs.push_back({{"id", "bench-" + std::to_string(i)},
                        {"title", kRestoredTitles[i]},
                        {"kind", "newtab"},
                        {"address", "tamberlyx://newtab"},
                        {"history", Json::array({"tamberlyx://newtab"})},
                        {"historyIndex", 0}});
    }
    return tabs.dump();
}

std::string paint_probe(const std::string& ready) {
    std::string probe = kPaintProbe;
    // The condition is spliced in unchanged in place of the first READY, so it must be a single
    // JavaScript expression.
    probe.replace(probe.find("READY"), std::strlen("READY"), ready);
    return probe;
}

// True once a .tab-strip element exists whose text includes every restored title. The titles are
// embedded as a JSON array literal.
std::string chrome_painted_condition() {
    return "(() => { const strip = document.querySelector('.tab-strip'); return !!strip && " +
           Json(kRestoredTitles).dump() + ".every((t) => strip.textContent.includes(t)); })()";
}

// The same readiness test as kWaitReady, so the bare page counts as painted once #root has a
// child.
constexpr const char* kBarePainted =
    "!!document.getElementById('root') && document.getElementById('root').children.length > 0";

// Polls every 5 ms for up to 30 s and returns the probe's recorded time.
constexpr const char* kWaitPainted = R"JS(
const deadline = Date.now() + 30000;
while (window.__benchPainted === undefined) {
  if (Date.now() > deadline) throw new Error('page did not paint');
  await new Promise((r) => setTimeout(r, 5));
}
return window.__benchPainted;
)JS";

// Wall-clock time in milliseconds. The page records performance.timeOrigin + performance.now(),
// also wall-clock based, so both sides of the subtraction in time_cold_start are on the same
// scale.
double realtime_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Prints exactly one line, which the parent parses as "painted <ms>". Any other line marks the
// start as failed. The flush puts the line out before the process quits.
void report_painted(const Result<Json>& painted) {
    if (painted && painted->is_number()) {
        std::printf("painted %.3f\n", painted->get<double>());
    } else {
        std::printf("failed %s\n", painted ? painted->dump().c_str() : painted.error().c_str());
    }
    std::fflush(stdout);
}

// Asks once the document is there (committed), so that waiting costs the page nothing.
void on_commit(WebKitWebView* view, std::function<void(WebKitWebView*)> then) {
    // The callback lives on the heap for the life of the signal connection. The destroy notify
    // below frees it once the handler is disconnected.
    auto* call = new std::function<void(WebKitWebView*)>(std::move(then));
    g_signal_connect_data(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            // Fires on every commit, not only the first. Each run here loads one document.
            if (event == WEBKIT_LOAD_COMMITTED) {
                (*static_cast<std::function<void(WebKitWebView*)>*>(data))(v);
            }
        }),
        call,
        [](gpointer data, GClosure*) {
            delete static_cast<std::function<void(WebKitWebView*)>*>(data);
        },
        GConnectFlags{});
}

// Runs one start in this process and prints the wall-clock time of the page's painted frame.
int cold_child(const std::string& which) {
    if (which == "bare") {
        GtkApplication* app =
            gtk_application_new("com.tamberlyx.OrlayaBrowser.BenchBare", G_APPLICATION_NON_UNIQUE);
        g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
                             // A static local, so the window is opened only on the first activate
                             // in this process.
                             static Bare bare =
                                 open_bare_window(GTK_APPLICATION(a), paint_probe(kBarePainted));
                             on_commit(bare.view, [a](WebKitWebView* view) {
                                 run_in_view(view, kWaitPainted, [a](Result<Json> r) {
                                     report_painted(r);
                                     g_application_quit(G_APPLICATION(a));
                                 });
                             });
                         }),
                         nullptr);
        char name[] = "bare";
        char* argv[] = {name, nullptr};
        int status = g_application_run(G_APPLICATION(app), 1, argv);
        g_object_unref(app);
        return status;
    }
    auto app = std::make_unique<App>();
    if (!orlaya::register_commands(*app)) {
        return 1;
    }
    // Runs during the application's setup and looks up the main window's view in the GTK state. It
    // asks for the painted time once that view commits.
    orlaya::SetupStep ready = [](App&) -> Result<void> {
        WebKitWebView* view =
            orlaya::platform::gtk::state().windows.at(orlaya::platform::kMainWindow).view;
        on_commit(view, [](WebKitWebView* committed) {
            run_in_view(committed, kWaitPainted, [](Result<Json> r) {
                report_painted(r);
                orlaya::platform::quit_app();
            });
        });
        return {};
    };
    auto config = orlaya::build_app_config(*app, {}, {ready});
    if (!config) {
        return 1;
    }
    // Appended to the main window's existing start script, so the probe runs beside the shell's
    // own start-up code.
    config->main_window.start_script += paint_probe(chrome_painted_condition());
    config->app_id = "com.tamberlyx.OrlayaBrowser.BenchCold";
    char name[] = "ours";
    char* argv[] = {name, nullptr};
    auto status = orlaya::platform::run_app(std::move(*config), 1, argv);
    return status ? *status : 1;
}

// Starts this binary in cold mode and answers the milliseconds from spawn to the painted frame.
double time_cold_start(const char* self, const char* which) {
    // Taken in the parent before the child is launched, so the measured time includes process
    // start-up.
    double start = realtime_ms();
    auto output = orlaya::bench::run_self(self, {"--cold", which});
    if (!output) {
        std::fprintf(stderr, "%s start: %s\n", which, output.error().c_str());
        return -1;
    }
    double painted = 0;
    // The output must begin with "painted" followed by a number. A "failed ..." line or anything
    // else is printed and reported as -1.
    if (std::sscanf(output->c_str(), "painted %lf", &painted) != 1) {
        std::fprintf(stderr, "%s start: %s\n", which, output->c_str());
        return -1;
    }
    // For example, a launch at 1000.0 and a paint at 1850.5 give 850.5 ms.
    return painted - start;
}

// Each start gets a fresh data folder holding the saved tabs, as after a restart.
void fresh_data_folder(const std::filesystem::path& home) {
    std::error_code ignored;
    // Emptied first, so no cache or state from an earlier start carries over.
    std::filesystem::remove_all(home, ignored);
    auto folder = home / "data" / "com.tamberlyx.OrlayaBrowser";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tabs.json") << restored_tabs_document();
    // XDG_DATA_HOME and XDG_CACHE_HOME are set in this process's environment to point inside the
    // temporary home.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

int measure_cold(const char* self, int starts) {
    char pattern[] = "/tmp/orlaya-cold-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    std::filesystem::path home = pattern;
    std::vector<double> ours;
    std::vector<double> bare;
    // Each iteration starts bare and then ours, each on a fresh folder, so drift affects both
    // sides alike.
    for (int i = 0; i < starts; ++i) {
        fresh_data_folder(home);
        double b = time_cold_start(self, "bare");
        fresh_data_folder(home);
        double o = time_cold_start(self, "ours");
        // A single failed start ends the whole measurement and removes the temporary home.
        if (b < 0 || o < 0) {
            std::fprintf(stderr, "cold start failed\n");
            std::filesystem::remove_all(home);
            return 1;
        }
        bare.push_back(b);
        ours.push_back(o);
    }
    std::filesystem::remove_all(home);
    std::printf("launch to chrome painted with %zu restored tabs: %.0f ms (median of %d)\n",
                kRestoredTitles.size(), median(ours), starts);
    std::printf("launch to bare window painted with one page: %.0f ms\n", median(bare));
    std::printf("ratio cold start ours/bare: %.2fx  (budget 1.30x)\n", median(ours) / median(bare));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides of the comparison start the engine as the shell does.
    orlaya::platform::gtk::prepare_engine_environment();
    // Defaults, used when a flag is absent or lacks a value.
    int round_trips = 2000;
    int events = 20000;
    int starts = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --cold makes this process a cold-start child, and nothing else is measured. A flag
        // without a following value, or an unknown argument, is ignored.
        if (arg == "--cold" && i + 1 < argc) {
            return cold_child(argv[i + 1]);
        }
        if (i + 1 < argc && arg == "--round-trips") {
            round_trips = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--events") {
            events = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--starts") {
            starts = std::atoi(argv[++i]);
        }
    }
    // Five alternating rounds of round trips, then one events run, all in this process. The cold
    // starts run only if these succeed.
    int status = measure(round_trips, events, 5);
    if (status != 0) {
        return status;
    }
    // Re-runs this same binary through /proc/self/exe for each cold-start child.
    return measure_cold("/proc/self/exe", starts);
}
