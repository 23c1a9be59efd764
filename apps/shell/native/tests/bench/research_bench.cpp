// Measures the research bridge in one run:
//   - health requests per second from one loopback client, a connection per request as agents
//     make them;
//   - the time for a snapshot of a ~50 KB loopback page through the bridge, against headless
//     Chromium's --dump-dom of the same page, the two taken in alternation.
// Prints each figure and the ratio. Usage: orlaya_research_bench [--health N] [--snapshots N]
// [--chromium PATH]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_process.h"
#include "loopback_server.h"
#include "orlaya/os_error.h"
#include "research/bridge_server.h"
#include "research/page_loader.h"
#include "research_bridge_client.h"

// Declared for posix_spawn, which hands this process's own environment on to Chromium.
extern char** environ;

namespace {

namespace research = orlaya::research;
namespace client = orlaya::research::testing;
using orlaya::bench::median;
using Clock = std::chrono::steady_clock;
using orlaya::Result;

constexpr research::Ipv4Address kLoopback = 0x7F000001;
// Closes the page's last paragraph. A snapshot or a Chromium dump counts only if its HTML contains
// this text, so a cut-off or empty document fails the run instead of being timed.
constexpr const char* kMarker = "research-bench-end";
// Limit on one Chromium run, counted from just before spawn. Past it the child is killed and the
// run fails.
constexpr auto kChromiumLimit = std::chrono::seconds(60);

// Elapsed milliseconds, with fractions, on the monotonic clock, so wall-clock changes never
// distort a timing.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An article-like document of about 50 KB: headings, paragraphs, a list and a table.
std::string fifty_kilobyte_page() {
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><title>Research bench article</title>"
        "<style>body{font:16px sans-serif;max-width:60em}td{padding:2px 6px}</style></head><body>";
    // The size check runs before each section, so the page always ends on a whole section. The
    // first section to start past 48 KiB is the last, and it plus the closing paragraph bring the
    // page to about 50 KB.
    for (int section = 0; html.size() < 48 * 1024; ++section) {
        html += "<h2>Section " + std::to_string(section) + "</h2>";
        for (int p = 0; p < 4; ++p) {
            html += "<p>Paragraph " + std::to_string(p) + " of section " + std::to_string(section) +
                    ": the quick brown fox jumps over the lazy dog while measured text flows "
                    "across the column, with <a href='#s" +
                    std::to_string(section) + "'>a link</a> and <em>some emphasis</em>.</p>";
        }
        html += "<ul><li>first point</li><li>second point</li><li>third point</li></ul>";
        html += "<table><tr><td>" + std::to_string(section) + "</td><td>value</td></tr></table>";
    }
    // The marker goes last, so finding it in a result shows the whole document got through.
    html += "<p id=end>" + std::string(kMarker) + "</p></body></html>";
    return html;
}

// The page on its own loopback port for the whole run.
class PageServer {
public:
    PageServer() {
        // The page is built once and captured by value, so every request is served the same bytes
        // without rebuilding them.
        server_.routes().Get("/article", [page = fifty_kilobyte_page()](const httplib::Request&,
                                                                        httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        // Started in the constructor, so port() and url() are valid as soon as a PageServer
        // exists.
        server_.start();
    }
    [[nodiscard]] int port() const { return server_.port(); }
    [[nodiscard]] std::string url() const { return server_.origin() + "/article"; }

private:
    orlaya::testing::LoopbackServer server_;
};

// The application's rule plus the page server, which stands in for a public site.
research::ResearchPolicy admitting(int port) {
    // Starts from the application's checks (is_public_research_url, is_public_address) and adds
    // one exception for the page server.
    research::ResearchPolicy policy;
    // A URL passes if it is public, or if its host is exactly the IPv4 loopback address and its
    // port is the page server's. Any other loopback port is still refused.
    policy.allow_url = [port](const ::url::Url& address) {
        return research::is_public_research_url(address) ||
               (address.host_kind() == ::url::HostKind::ipv4 && address.ipv4() == kLoopback &&
                address.port() == port);
    };
    policy.allow_address = [](const research::IpAddress& address) {
        const auto* v4 = std::get_if<research::Ipv4Address>(&address);
        return research::is_public_address(address) || (v4 != nullptr && *v4 == kLoopback);
    };
    return policy;
}

// Defaults apply when a flag is absent. parse_options rejects counts of zero or below.
struct Options {
    int health = 5000;
    int snapshots = 9;
    std::string chromium = "/usr/bin/chromium";
};

// Written by run_scenario on the scenario thread and read by main only after that thread is
// joined. A non-empty error stops the scenario and makes main exit with status 1.
struct Figures {
    double health_per_second = 0;
    std::vector<double> ours_ms;
    std::vector<double> chromium_ms;
    size_t html_bytes = 0;
    std::string error;
};

// The same bearer token is given to serve_bridge and placed in every request, so the bridge
// accepts each one.
const std::string kToken(64, 'b');

// A GET with no body and no Content-Length. Each client::exchange call carries exactly one such
// request.
std::string health_request() {
    return "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
}

std::string research_request(const std::string& url) {
    // The URL is spliced into the JSON unescaped, so it must contain no quote or backslash.
    // page.url() is built from the server origin and "/article".
    std::string body = R"({"url":")" + url + R"("})";
    return "POST /v1/research/page HTTP/1.1\r\nAuthorization: Bearer " + kToken +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Result<double> time_health(uint16_t port, int requests) {
    // Fifty untimed requests come first, and their answers are ignored. Any non-200 answer in the
    // timed loop fails the whole measurement.
    for (int i = 0; i < 50; ++i) {
        (void)client::exchange(port, health_request());
    }
    auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        if (!client::exchange(port, health_request()).starts_with("HTTP/1.1 200 OK\r\n")) {
            return orlaya::fail("health request " + std::to_string(i) + " failed");
        }
    }
    // Rate = requests per second of elapsed time. For example, 5000 requests in 1250 ms give 5000
    // * 1000 / 1250 = 4000 per second.
    return requests * 1000.0 / ms_since(start);
}

// One snapshot through the bridge, timed from the client's side.
Result<double> time_snapshot(uint16_t port, const std::string& url, size_t& html_bytes) {
    // The timer covers connecting, sending and reading the whole answer. JSON parsing and the
    // checks below fall outside it.
    auto start = Clock::now();
    auto answer = client::split_response(client::exchange(port, research_request(url)));
    double took = ms_since(start);
    auto snapshot = research::BridgeJson::parse(answer.body, nullptr, false);
    // Fails on a non-200 status line, a body that is not an object, an "html" field that is not a
    // string, or a missing marker. The error quotes at most 300 bytes of the body.
    if (answer.status_line != "HTTP/1.1 200 OK" || !snapshot.is_object() ||
        !snapshot["html"].is_string() ||
        snapshot["html"].get<std::string>().find(kMarker) == std::string::npos) {
        return orlaya::fail("snapshot failed: " + answer.status_line + " " +
                            answer.body.substr(0, 300));
    }
    // Overwritten by every successful call, so the figure printed is the size of the last
    // snapshot.
    html_bytes = snapshot["html"].get<std::string>().size();
    return took;
}

// Everything the child writes to `fd` until it closes it, or nothing once `deadline` passes.
std::optional<std::string> read_until_closed(int fd, Clock::time_point deadline) {
    std::string text;
    char chunk[65536];
    for (;;) {
        // The one deadline is shared by every read, so poll waits only for what remains. Below one
        // whole millisecond left counts as expired and returns nullopt.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            return std::nullopt;
        }
        ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero means every write end is closed, normally because Chromium exited. A read
        // error other than EINTR also ends the loop, returning what was read so far.
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

// One headless Chromium run that prints the page's DOM, timed from spawn to exit.
Result<double> time_chromium(const std::string& chromium, const std::string& url,
                             const std::filesystem::path& profile) {
    // A private profile, and no keyring: with a session bus present Chromium would otherwise wait
    // on the desktop's password store before it exits.
    std::vector<std::string> args{chromium,
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--password-store=basic",
                                  "--user-data-dir=" + profile.string(),
                                  "--dump-dom",
                                  url};
    // Checked on the effective user id, which is what decides whether the process runs as root.
    if (::geteuid() == 0) {
        args.insert(args.begin() + 1, "--no-sandbox");  // Chromium refuses root otherwise
    }
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    // With O_CLOEXEC, neither pipe end survives exec in the child except the copy dup2'd onto its
    // stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return orlaya::fail(orlaya::os_error_message(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // The clock starts before posix_spawn, so Chromium's process start-up is part of its time.
    auto start = Clock::now();
    int spawned = posix_spawn(&pid, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    // Next, the parent closes its own write end. Otherwise the read end would never reach end of
    // file, and every run would hang until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return orlaya::fail(chromium + ": " + orlaya::os_error_message(spawned));
    }
    // The deadline is start + 60 s.
    auto dom = read_until_closed(out[0], start + kChromiumLimit);
    ::close(out[0]);
    // After a timeout the child is killed first, so the following waitpid reaps it instead of
    // blocking on a live process.
    if (!dom) {
        ::kill(pid, SIGKILL);
    }
    // Reaped in every case, so no zombie is left behind. The elapsed time is taken after this, so
    // a run's time includes Chromium's exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    double took = ms_since(start);
    if (!dom) {
        return orlaya::fail("chromium --dump-dom did not finish within a minute");
    }
    // Success needs a normal exit with status 0 and the marker in the dumped DOM.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || dom->find(kMarker) == std::string::npos) {
        return orlaya::fail("chromium --dump-dom failed");
    }
    return took;
}

// Order: page server, bridge, health rate, then snapshot rounds. The first failure is stored in
// figures.error and ends the scenario. The page server and bridge live until this function
// returns.
void run_scenario(const Options& options, Figures& figures) {
    PageServer page;
    auto policy = admitting(page.port());
    // Port 0 lets the system choose a free port. bridge->port() reports the actual one.
    auto listener = research::bind_loopback_listener(0);
    if (!listener) {
        figures.error = listener.error();
        return;
    }
    // Each research request the bridge accepts is loaded under the admitting policy, with the
    // timeout the bridge passes along.
    auto bridge = research::serve_bridge(
        std::move(*listener), kToken,
        [policy](const research::ResearchRequest& request, uint64_t timeout_ms) {
            return research::load_research_page(request, timeout_ms, policy);
        });
    if (!bridge) {
        figures.error = bridge.error();
        return;
    }
    auto health = time_health(bridge->port(), options.health);
    if (!health) {
        figures.error = health.error();
        return;
    }
    figures.health_per_second = *health;

    std::string profile_pattern =
        (std::filesystem::temp_directory_path() / "orlaya-bench-chromium-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer, so profile_pattern then holds the name of the
    // directory it created.
    if (::mkdtemp(profile_pattern.data()) == nullptr) {
        figures.error = orlaya::os_error_message(errno);
        return;
    }
    // One profile directory serves every Chromium run and is removed after the last round.
    std::filesystem::path profile = profile_pattern;
    // A first round of each warms the engines' processes and the disk cache; rounds alternate so
    // drift affects both sides alike.
    for (int round = -1; round < options.snapshots && figures.error.empty(); ++round) {
        auto ours = time_snapshot(bridge->port(), page.url(), figures.html_bytes);
        auto theirs = time_chromium(options.chromium, page.url(), profile);
        // When both sides fail in the same round, the bridge's error is the one reported. The loop
        // condition then stops further rounds.
        if (!ours || !theirs) {
            figures.error = !ours ? ours.error() : theirs.error();
        } else if (round >= 0) {
            figures.ours_ms.push_back(*ours);
            figures.chromium_ms.push_back(*theirs);
        }
    }
    // Removal errors are ignored, so a leftover profile never turns a finished run into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    // Flags are read in pairs, and an unknown flag rejects the whole command line.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--health") {
            options.health = std::atoi(argv[i + 1]);
        } else if (flag == "--snapshots") {
            options.snapshots = std::atoi(argv[i + 1]);
        } else if (flag == "--chromium") {
            options.chromium = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    // An even argc means a flag is missing its value. For example, "--health 100" gives argc 3 and
    // is accepted, while "--health" alone gives argc 2 and is rejected. atoi yields 0 for
    // non-numeric text, which the count checks also reject.
    if (argc % 2 == 0 || options.health <= 0 || options.snapshots <= 0) {
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: orlaya_research_bench [--health N] [--snapshots N] [--chromium PATH]\n");
        return 2;
    }
    // register_commands must succeed before the application config is built from the App.
    auto app = std::make_unique<orlaya::App>();
    if (!orlaya::register_commands(*app)) {
        std::fprintf(stderr, "cannot register commands\n");
        return 1;
    }
    Figures figures;
    std::thread scenario;
    orlaya::SetupStep start = [&](orlaya::App&) -> Result<void> {
        // The loader blocks on the main thread's work, so the scenario runs beside it.
        scenario = std::thread([&] {
            run_scenario(*options, figures);
            // Quit is posted whether the scenario succeeded or failed, so run_app always returns
            // and main can join the thread.
            orlaya::platform::post_main([] { orlaya::platform::quit_app(); });
        });
        return {};
    };
    // The start step runs during application setup and only launches the thread. The main loop
    // stays free to serve the loader.
    auto config = orlaya::build_app_config(*app, {}, {start});
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return 1;
    }
    config->app_id = "com.tamberlyx.OrlayaBrowser.ResearchBench";
    // run_app gets a fixed argv of its own, so the bench's flags never reach the application.
    char name[] = "orlaya_research_bench";
    char* run_argv[] = {name, nullptr};
    auto status = orlaya::platform::run_app(std::move(*config), 1, run_argv);
    // Not joinable if the start step never ran, for example when run_app failed first.
    if (scenario.joinable()) {
        scenario.join();
    }
    // A failure of run_app itself is reported in preference to a scenario error.
    if (!status || !figures.error.empty()) {
        std::fprintf(stderr, "research bench failed: %s\n",
                     !status ? status.error().c_str() : figures.error.c_str());
        return 1;
    }
    // Medians cover only the kept rounds. The warm-up round never enters these vectors.
    double ours = median(figures.ours_ms);
    double theirs = median(figures.chromium_ms);
    std::printf("research bridge health: %.0f requests/s  (%d requests, one connection each)\n",
                figures.health_per_second, options->health);
    std::printf(
        "research snapshot through the bridge: %.1f ms  (median of %zu, %zu bytes of html)\n", ours,
        figures.ours_ms.size(), figures.html_bytes);
    std::printf("headless Chromium --dump-dom: %.1f ms  (median of %zu)\n", theirs,
                figures.chromium_ms.size());
    // Below 1.00x means the bridge beat Chromium. For example, 12 ms against 20 ms prints 0.60x.
    std::printf("ratio snapshot ours/Chromium: %.2fx  (budget < 1.00x)\n", ours / theirs);
    return 0;
}
