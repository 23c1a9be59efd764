// Memory of the whole process tree (the browser and the engine's web and network processes it
// starts), as proportional set size from /proc/*/smaps_rollup, against bare engine views in the
// same run:
//   - ours: the real chrome restoring 0, 1, 5 or 10 web tabs served on loopback, each tab a view
//     of its own as the chrome lays them out;
//   - bare: a plain window with one view, plus 0, 1, 5 or 10 extra plain views on the same pages.
// Every figure comes from a fresh process (this binary re-run with --run SIDE COUNT), measured
// once its pages have loaded and its memory has settled. Prints the totals, the cost of the first
// and of each further tab, and the ratios against the budgets.
// Usage: orlaya_memory_bench [--rounds N]

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_process.h"
#include "gtk_engine_env.h"
#include "gtk_state.h"
#include "loopback_server.h"

namespace {

using orlaya::App;
using orlaya::Json;
using orlaya::Result;
using orlaya::bench::median;

constexpr int kCounts[] = {0, 1, 5, 10};
constexpr int kSettleIntervalMs = 500;
constexpr long kSettledKib = 512;
constexpr int kMaxSettleSamples = 40;

// ---- proportional set size of a process tree ------------------------------------------------

pid_t parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold spaces; the fields after it are plain.
    auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:")) {
            return std::stol(line.substr(4));
        }
    }
    return 0;
}

std::string command_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// PSS by process name over the tree (the browser itself, its web and network processes).
using Parts = std::map<std::string, long>;

long tree_pss_kib(pid_t root, Parts* parts = nullptr) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            std::string name = entry->d_name;
            if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
                children.emplace(parent_of(name), std::stoi(name));
            }
        }
        closedir(proc);
    }
    long total = 0;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        pid_t pid = pending.back();
        pending.pop_back();
        long own = pss_kib(pid);
        total += own;
        if (parts != nullptr) {
            (*parts)[command_of(pid)] += own;
        }
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) {
            pending.push_back(it->second);
        }
    }
    return total;
}

// ---- one measured process -------------------------------------------------------------------

// The same modest page for every tab, told apart by its number.
std::string tab_page(const std::string& n) {
    return "<!doctype html><html><head><title>Page " + n +
           "</title><style>body{font:16px sans-serif;margin:2em}</style></head><body><h1>Page " +
           n + "</h1><p>" + std::string(2000, 'x') + "</p></body></html>";
}

struct PageServer {
    orlaya::testing::LoopbackServer server;
    PageServer() {
        server.routes().set_keep_alive_max_count(1);
        server.routes().Get(R"(/page-(\d+))",
                            [](const httplib::Request& req, httplib::Response& res) {
                                res.set_content(tab_page(req.matches[1]), "text/html");
                            });
        server.start();
    }
    std::string page(int n) const { return server.origin() + "/page-" + std::to_string(n); }
};

// Samples the tree until two samples in a row differ by little, then prints the last and quits.
void report_when_settled(std::function<void()> quit) {
    struct Settling {
        long last = -1;
        int calm = 0;
        int samples = 0;
        std::function<void()> quit;
    };
    auto* settling = new Settling{.quit = std::move(quit)};
    g_timeout_add(
        kSettleIntervalMs,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Settling*>(data);
            long now = tree_pss_kib(getpid());
            s->calm = s->last >= 0 && std::labs(now - s->last) < kSettledKib ? s->calm + 1 : 0;
            s->last = now;
            if (s->calm < 2 && ++s->samples < kMaxSettleSamples) {
                return G_SOURCE_CONTINUE;
            }
            std::printf("pss %ld\n", now);
            Parts parts;
            tree_pss_kib(getpid(), &parts);
            for (const auto& [name, kib] : parts) {
                std::printf("part %s %ld\n", name.c_str(), kib);
            }
            std::fflush(stdout);
            s->quit();
            delete s;
            return G_SOURCE_REMOVE;
        },
        settling);
}

// Calls `ready` once `probe` holds, asking every 50 ms on the main loop.
void when(std::function<bool()> probe, std::function<void()> ready) {
    struct Waiting {
        std::function<bool()> probe;
        std::function<void()> ready;
    };
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Waiting*>(data);
            if (!w->probe()) {
                return G_SOURCE_CONTINUE;
            }
            w->ready();
            delete w;
            return G_SOURCE_REMOVE;
        },
        new Waiting{std::move(probe), std::move(ready)});
}

bool loaded(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return !webkit_web_view_is_loading(view) && uri != nullptr && g_str_has_prefix(uri, "http");
}

int run_bare(int count) {
    static PageServer pages;
    static int extra = count;
    GtkApplication* app =
        gtk_application_new("com.tamberlyx.OrlayaBrowser.MemoryBare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(
        app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
            static std::vector<WebKitWebView*> views;
            GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(a)));
            gtk_window_set_default_size(window, 1400, 900);
            GtkOverlay* overlay = GTK_OVERLAY(gtk_overlay_new());
            gtk_window_set_child(window, GTK_WIDGET(overlay));
            for (int i = 0; i <= extra; ++i) {
                auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
                if (i == 0) {
                    gtk_overlay_set_child(overlay, GTK_WIDGET(view));
                } else {
                    gtk_overlay_add_overlay(overlay, GTK_WIDGET(view));
                    // As the browser keeps its tabs: the last one shown, the others hidden.
                    gtk_widget_set_visible(GTK_WIDGET(view), i == extra);
                }
                webkit_web_view_load_uri(view, pages.page(i).c_str());
                views.push_back(view);
            }
            gtk_window_present(window);
            when([] { return std::all_of(views.begin(), views.end(), loaded); },
                 [a] { report_when_settled([a] { g_application_quit(G_APPLICATION(a)); }); });
        }),
        nullptr);
    char name[] = "bare";
    char* argv[] = {name, nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}

std::string saved_tabs(const PageServer& pages, int count) {
    Json tabs = Json::array();
    for (int i = 1; i <= count; ++i) {
        std::string address = pages.page(i);
        tabs.push_back({{"id", "tab-" + std::to_string(i)},
                        {"title", "Page " + std::to_string(i)},
                        {"kind", "web"},
                        {"address", address},
                        {"url", address},
                        {"history", Json::array({address})},
                        {"historyIndex", 0}});
    }
    return tabs.dump();
}

int run_ours(int count) {
    static PageServer pages;
    auto data = orlaya::platform::app_data_dir();
    if (!data) {
        return 1;
    }
    std::filesystem::create_directories(*data);
    std::ofstream(*data / "tabs.json") << saved_tabs(pages, count);
    auto app = std::make_unique<App>();
    if (!orlaya::register_commands(*app)) {
        return 1;
    }
    orlaya::SetupStep measure = [count](App&) -> Result<void> {
        auto& state = orlaya::platform::gtk::state();
        WebKitWebView* chrome = state.windows.at(orlaya::platform::kMainWindow).view;
        when(
            [chrome, count, &state] {
                if (!loaded(chrome) && webkit_web_view_is_loading(chrome)) {
                    return false;
                }
                if (state.child_views.size() != static_cast<size_t>(count)) {
                    return false;
                }
                return std::all_of(state.child_views.begin(), state.child_views.end(),
                                   [](const auto& entry) { return loaded(entry.second->view); });
            },
            [] { report_when_settled([] { orlaya::platform::quit_app(); }); });
        return {};
    };
    auto config = orlaya::build_app_config(*app, {}, {measure});
    if (!config) {
        return 1;
    }
    config->app_id = "com.tamberlyx.OrlayaBrowser.MemoryOurs";
    char name[] = "ours";
    char* argv[] = {name, nullptr};
    auto status = orlaya::platform::run_app(std::move(*config), 1, argv);
    return status ? *status : 1;
}

// ---- the comparison -------------------------------------------------------------------------

// Runs one measured process in a fresh data folder and answers its figure in KiB, or -1.
long measure(const char* self, const std::string& side, int count, Parts* parts) {
    char pattern[] = "/tmp/orlaya-memory-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return -1;
    }
    std::string home = pattern;
    auto output = orlaya::bench::run_self(self, {"--run", side, std::to_string(count)}, [&home] {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    });
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (!output) {
        std::fprintf(stderr, "%s with %d tabs: %s\n", side.c_str(), count, output.error().c_str());
        return -1;
    }
    long kib = -1;
    if (std::sscanf(output->c_str(), "pss %ld", &kib) != 1) {
        std::fprintf(stderr, "%s with %d tabs: %s\n", side.c_str(), count, output->c_str());
        return -1;
    }
    if (parts != nullptr) {
        std::istringstream lines(*output);
        std::string word, name;
        long part = 0;
        while (lines >> word) {
            if (word == "part" && lines >> name >> part) {
                (*parts)[name] = part;
            }
        }
    }
    return kib;
}

double mib(double kib) {
    return kib / 1024.0;
}

int compare(const char* self, int rounds) {
    std::map<std::string, std::map<int, std::vector<long>>> figures;
    std::map<std::string, std::map<int, Parts>> last_parts;
    for (int round = 0; round < rounds; ++round) {
        for (int count : kCounts) {
            for (const char* side : {"bare", "ours"}) {
                long kib = measure(self, side, count, &last_parts[side][count]);
                if (kib < 0) {
                    return 1;
                }
                figures[side][count].push_back(kib);
            }
        }
    }
    auto at = [&](const char* side, int count) { return median(figures[side][count]); };
    std::printf("PSS of the process tree, MiB (median of %d):\n", rounds);
    std::printf("  tabs      ours (chrome + tab views)   bare (one view + extra views)\n");
    for (int count : kCounts) {
        std::printf("  %4d      %8.1f                    %8.1f\n", count, mib(at("ours", count)),
                    mib(at("bare", count)));
    }
    double ours_first = at("ours", 1) - at("ours", 0);
    double bare_first = at("bare", 1) - at("bare", 0);
    double ours_each = (at("ours", 10) - at("ours", 0)) / 10;
    double bare_each = (at("bare", 10) - at("bare", 0)) / 10;
    double ours_later = (at("ours", 10) - at("ours", 1)) / 9;
    double bare_later = (at("bare", 10) - at("bare", 1)) / 9;
    std::printf("first tab: ours %.1f MiB, bare view %.1f MiB  (%.2fx)\n", mib(ours_first),
                mib(bare_first), ours_first / bare_first);
    std::printf("tabs 2 to 10, each: ours %.1f MiB, bare view %.1f MiB  (%.2fx)\n", mib(ours_later),
                mib(bare_later), ours_later / bare_later);
    std::printf("ratio per tab (0 to 10 tabs) ours/bare: %.2fx  (budget 1.10x)\n",
                ours_each / bare_each);
    std::printf("ratio chrome alone / bare window with one view: %.2fx  (budget 1.20x)\n",
                at("ours", 0) / at("bare", 0));
    // Where the memory is, process by process, for the cases that tell the first tab's cost.
    for (const char* side : {"ours", "bare"}) {
        for (int count : {0, 1}) {
            std::printf("%s with %d tab%s, last round:", side, count, count == 1 ? "" : "s");
            for (const auto& [name, kib] : last_parts[side][count]) {
                std::printf("  %s %.1f", name.c_str(), mib(static_cast<double>(kib)));
            }
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides of the comparison start the engine as the shell does.
    orlaya::platform::gtk::prepare_engine_environment();
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--run" && i + 2 < argc) {
            int count = std::atoi(argv[i + 2]);
            return std::string(argv[i + 1]) == "bare" ? run_bare(count) : run_ours(count);
        }
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    return compare("/proc/self/exe", rounds);
}
