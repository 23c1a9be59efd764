/*
 * Tests the updater against a loopback HTTP server that plays the update service. It covers
 * reading the service's answers, bounding transport failures, and downloading, verifying and
 * installing a signed package. FixtureServer keeps the set answer, the package and its counters
 * under one mutex, and a single condition variable serves the hanging and held routes as well as
 * the test's own waits. config_for points an UpdateConfig at the server with a test key and short
 * timeouts, and Release prepares an install folder holding an old binary plus a package holding a
 * new one. The install tests compare snapshots of the folder and watch the events emitted through
 * config.emit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "loopback_server.h"
#include "update_files.h"
#include "update_signing.h"
#include "updates/updater.h"

namespace orlaya::updates {
namespace {

namespace fs = std::filesystem;
using testing::snapshot;
using testing::TestKey;
using testing::write_file;

// The path that the endpoint template in config_for expands to, with target linux and current
// version 0.1.23. A check that built any other path would not reach this handler or its counter.
constexpr const char* kEndpointPath = "/api/v1/browser/updates/linux/0.1.23";

// A loopback update service whose answers each test sets; "/hang" never answers until the
// server stops, "/held.tar.gz" serves the package once released.
class FixtureServer {
public:
    FixtureServer() {
        server_.routes().Get(kEndpointPath,
                             [this](const httplib::Request&, httplib::Response& res) {
                                 std::lock_guard lock(mutex_);
                                 // Counted under the lock, so checks() tells whether, and how
                                 // often, the updater asked.
                                 ++checks_;
                                 res.status = status_;
                                 // An empty body sends no content, as a 204 answer needs.
                                 if (!body_.empty()) {
                                     res.set_content(body_, "application/json");
                                 }
                             });
        server_.routes().Get("/package.tar.gz",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 std::lock_guard lock(mutex_);
                                 res.set_content(package_, "application/gzip");
                             });
        server_.routes().Get("/hang", [this](const httplib::Request&, httplib::Response&) {
            std::unique_lock lock(mutex_);
            // Parks the request until the destructor sets stopping_, so a hung request ends with
            // the test rather than outliving it.
            stopped_.wait(lock, [this] { return stopping_; });
        });
        // The package in 64 KiB pieces with a pause between them, as a slow link delivers it.
        server_.routes().Get("/paced.tar.gz", [this](const httplib::Request&,
                                                     httplib::Response& res) {
            std::string package;
            {
                // The package is copied under the lock and served without it, so the slow delivery
                // blocks no other route.
                std::lock_guard lock(mutex_);
                package = package_;
            }
            res.set_content_provider(
                package.size(), "application/gzip",
                [package](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    // Each call sleeps 2 ms and writes at most 64 KiB, and the provider is called
                    // again at the next offset until the full size is sent. A 4 MiB package
                    // therefore takes at least 64 calls.
                    return sink.write(package.data() + offset, std::min<size_t>(length, 64 << 10));
                });
        });
        server_.routes().Get("/held.tar.gz",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 std::unique_lock lock(mutex_);
                                 // Counts the start and wakes wait_for_held_download, which waits
                                 // on the same condition variable, then waits for a release or for
                                 // shutdown.
                                 ++held_;
                                 stopped_.notify_all();
                                 stopped_.wait(lock, [this] { return stopping_ || released_; });
                                 res.set_content(package_, "application/gzip");
                             });
        server_.start();
    }
    ~FixtureServer() {
        {
            std::lock_guard lock(mutex_);
            // stopping_ is set and every waiter is woken before the server stops, so handlers
            // parked in /hang or /held.tar.gz return first.
            stopping_ = true;
        }
        stopped_.notify_all();
        server_.stop();
    }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    std::string base() const { return server_.origin(); }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    void serve_package(std::string bytes) {
        std::lock_guard lock(mutex_);
        package_ = std::move(bytes);
    }
    int checks() {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    // Waits until a download of "/held.tar.gz" has started.
    void wait_for_held_download() {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return held_ > 0; });
    }
    void release_held_download() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        stopped_.notify_all();
    }

private:
    orlaya::testing::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool released_ = false;
    int held_ = 0;
    // 204 until a test sets an answer; the "no content" case reads this as no update offered.
    int status_ = 204;
    std::string body_;
    std::string package_;
    int checks_ = 0;
};

UpdateConfig config_for(const FixtureServer& server, const TestKey& key, fs::path install_dir) {
    UpdateConfig config;
    config.endpoint_template =
        server.base() + "/api/v1/browser/updates/{{target}}/{{current_version}}";
    config.public_key = key.configured_public_key();
    config.current_version = "0.1.23";
    config.install_dir = std::move(install_dir);
    // Short bounds keep the failure cases quick: 2 s for a check, and a 1 s stall timeout that the
    // /hang download runs into.
    config.check_timeout_ms = 2'000;
    config.stall_timeout_ms = 1'000;
    return config;
}

TEST(UpdateCheck, AnswersOfTheUpdateServiceAreReadByTheRules) {
    FixtureServer server;
    TestKey key;
    TempFolder folder{"orlaya-update"};
    auto config = config_for(server, key, folder.path() / "app");
    // A valid platform entry, reused so that only the version changes between the version cases.
    std::string linux =
        R"("platforms":{"linux-x86_64":{"url":"https://u/p.tgz","signature":"c2ln"}})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* offered;  // version offered, "" for none
        const char* error;    // "" when the check succeeds
    } cases[] = {
        {"no content", 204, "", "", ""},
        {"newer release", 200, R"({"version":"0.2.0","notes":"n","pub_date":"d",)" + linux + "}",
         "0.2.0", ""},
        {"single-platform form", 200, R"({"version":"0.1.24","url":"https://u/p","signature":"s"})",
         "0.1.24", ""},
        {"components compare as numbers", 200, R"({"version":"0.1.100",)" + linux + "}", "0.1.100",
         ""},
        {"leading v", 200, R"({"version":"v1.0",)" + linux + "}", "v1.0", ""},
        {"same version", 200, R"({"version":"0.1.23",)" + linux + "}", "", ""},
        {"same version with a zero more", 200, R"({"version":"0.1.23.0",)" + linux + "}", "", ""},
        {"older release", 200, R"({"version":"0.1.9",)" + linux + "}", "", ""},
        {"not found", 404, "", "", "HTTP status 404"},
        {"server error", 500, R"({"version":"9.9.9"})", "", "HTTP status 500"},
        {"other success status", 202, "", "", "HTTP status 202"},
        {"not JSON", 200, "<html>", "", "not a JSON object"},
        {"no version", 200, "{" + linux + "}", "", "no version"},
        {"version not numeric", 200, R"({"version":"1.x",)" + linux + "}", "", "not valid"},
        {"only another platform", 200,
         R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", "",
         "no package for linux-x86_64"},
        {"no address", 200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "", "no download address"},
        {"no signature", 200, R"({"version":"0.2.0","url":"https://u/p"})", "", "no signature"},
        {"empty signature", 200, R"({"version":"0.2.0","url":"https://u/p","signature":""})", "",
         "no signature"},
    };
    // All cases share one server, and each sets its answer before checking, so a case never sees
    // an earlier answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        auto checked = check_for_update(config);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(checked) << checked.error();
            // An empty optional means nothing is offered, and it is compared as the empty text.
            EXPECT_EQ(checked->has_value() ? (*checked)->version : "", c.offered);
        } else {
            ASSERT_FALSE(checked);
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
        }
    }
    // Every case reached the filled-in endpoint.
    EXPECT_EQ(server.checks(), static_cast<int>(std::size(cases)));
}

TEST(UpdateCheck, TransportFailuresAreBoundedAndSayNetwork) {
    FixtureServer server;
    TestKey key;
    TempFolder folder{"orlaya-update"};
    struct Case {
        const char* name;
        std::function<void(UpdateConfig&)> setup;
    } cases[] = {
        {"server that hangs",
         [&](UpdateConfig& c) { c.endpoint_template = server.base() + "/hang"; }},
        {"nothing listening",
         [](UpdateConfig& c) { c.endpoint_template = "http://127.0.0.1:1/{{target}}"; }},
        {"answer larger than allowed",
         [&](UpdateConfig& c) {
             // A body four times the configured limit must be refused as a network failure.
             server.answer(200, std::string(4096, ' '));
             c.max_document_bytes = 1024;
         }},
        {"scheme that is not HTTP",
         [](UpdateConfig& c) { c.endpoint_template = "file:///etc/passwd"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh config for each case, so one case's setup does not carry into the next; the
        // server answer set in the size case does remain.
        auto config = config_for(server, key, folder.path() / "app");
        c.setup(config);
        auto checked = check_for_update(config);
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().find("network"), std::string::npos) << checked.error();
    }
}

struct Release {
    TempFolder folder{"orlaya-update"};
    // Each Release owns a temporary folder; the install folder inside it starts with the old
    // binary.
    fs::path install_dir = folder.path() / "app";
    std::string package;

    Release() {
        write_file(install_dir / "orlaya-browser", "old binary");
        // The source folder is removed when the constructor ends, after its contents have been
        // packed into package.
        TempFolder source{"orlaya-update"};
        write_file(source.path() / "orlaya-browser", "new binary");
        package = testing::make_package(source.path());
    }
};

std::string release_document(const FixtureServer& server, const std::string& path,
                             const std::string& signature) {
    // Always offers 0.2.0, newer than the configured 0.1.23, for linux-x86_64, with the package at
    // the given path on this server.
    return nlohmann::json{
        {"version", "0.2.0"},
        {"notes", "Faster tabs"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.base() + path}, {"signature", signature}}}}}}
        .dump();
}

TEST(UpdateInstall, AVerifiedPackageIsInstalledWithProgressAndAnnounced) {
    FixtureServer server;
    TestKey key;
    Release release;
    server.serve_package(release.package);
    // Signed with the same test key that config_for configures as the public key.
    server.answer(200, release_document(server, "/package.tar.gz",
                                        key.signature_file(release.package, true)));
    auto config = config_for(server, key, release.install_dir);
    std::vector<std::pair<std::string, Json>> events;
    // Records every event in order; returning success lets the installation go on.
    config.emit = [&](std::string_view event, const Json& payload) -> Result<void> {
        events.emplace_back(event, payload);
        return {};
    };
    auto installed = download_and_install(config);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(*installed);
    EXPECT_EQ(testing::read_file(release.install_dir / "orlaya-browser"), "new binary");
    ASSERT_GE(events.size(), 2u);
    // The last two events must be the final progress, with downloaded and total both equal to the
    // package size, and then installed with the offered version.
    EXPECT_EQ(events.back(),
              (std::pair<std::string, Json>{"update://installed", {{"version", "0.2.0"}}}));
    const auto& last_progress = events[events.size() - 2];
    EXPECT_EQ(last_progress.first, "update://progress");
    EXPECT_EQ(last_progress.second["downloaded"], release.package.size());
    EXPECT_EQ(last_progress.second["total"], release.package.size());
    // Two entries means the download and any files used while installing were cleaned away.
    EXPECT_EQ(snapshot(release.folder.path()).size(), 2u);  // the folder and its binary

    // With the service back to 204, a run succeeds with false: there is nothing to install.
    server.answer(204, "");
    auto again = download_and_install(config);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
}

TEST(UpdateInstall, NothingIsReplacedWhenThePackageCannotBeFetchedOrVerified) {
    FixtureServer server;
    TestKey key;
    TestKey stranger;
    struct Case {
        const char* name;
        std::string path;
        std::function<std::string(const std::string& package)> signature;
        std::function<std::string(const std::string& package)> served;
        const char* error;
    } cases[] = {
        {"package missing", "/missing.tar.gz",
         [&](const std::string& p) { return key.signature_file(p); }, nullptr, "404"},
        {"signed by another key", "/package.tar.gz",
         [&](const std::string& p) { return stranger.signature_file(p); }, nullptr, "signature"},
        {"truncated package", "/package.tar.gz",
         [&](const std::string& p) { return key.signature_file(p, true); },
         [](const std::string& p) { return p.substr(0, p.size() - 10); }, "signature"},
        {"corrupted package", "/package.tar.gz",
         [&](const std::string& p) { return key.signature_file(p); },
         [](std::string p) {
             // Flips one bit in the middle, so the size stays the same and only signature checking
             // can catch the change.
             p[p.size() / 2] ^= 1;
             return p;
         },
         "signature"},
        {"signature that is not a signature", "/package.tar.gz",
         [](const std::string&) { return std::string("c2ln"); }, nullptr, "signature"},
        {"download that stalls", "/hang",
         [&](const std::string& p) { return key.signature_file(p); }, nullptr, "network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Release for each case, so every case starts from the old binary.
        Release release;
        server.serve_package(c.served ? c.served(release.package) : release.package);
        server.answer(200, release_document(server, c.path, c.signature(release.package)));
        // Taken before the attempt; an equal snapshot afterwards shows nothing was replaced, added
        // or left behind.
        auto before = snapshot(release.folder.path());
        auto config = config_for(server, key, release.install_dir);
        bool announced = false;
        config.emit = [&](std::string_view event, const Json&) -> Result<void> {
            announced = announced || event == "update://installed";
            return {};
        };
        auto installed = download_and_install(config);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        EXPECT_EQ(snapshot(release.folder.path()), before);
        EXPECT_FALSE(announced);
    }
}

TEST(UpdateInstall, ABrokenConfiguredKeyStopsBeforeAnyRequest) {
    FixtureServer server;
    TestKey key;
    Release release;
    auto config = config_for(server, key, release.install_dir);
    // A configured key that does not parse as one. The error must name pubkey, and the server must
    // count no check.
    config.public_key = "bm90IGEga2V5";
    auto installed = download_and_install(config);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("pubkey"), std::string::npos) << installed.error();
    EXPECT_EQ(server.checks(), 0);
}

// A large package, delivered in many pieces over a while, still makes only a few progress events:
// about one per interval, the first and the last.
TEST(UpdateInstall, ProgressIsReportedAtIntervalsNotForEveryChunk) {
    FixtureServer server;
    TestKey key;
    Release release;
    {
        // Random bytes do not compress, so the package stays large.
        TempFolder source("orlaya-update-source");
        // A fixed seed gives the same package on every run.
        std::mt19937 random(7);
        // 4 << 20 is 4 MiB.
        std::string payload(4 << 20, '\0');
        for (char& byte : payload) {
            byte = static_cast<char>(random());
        }
        write_file(source.path() / "orlaya-browser", payload);
        release.package = testing::make_package(source.path());
    }
    ASSERT_GT(release.package.size(), 4u << 20);
    server.serve_package(release.package);
    server.answer(
        200, release_document(server, "/paced.tar.gz", key.signature_file(release.package, true)));
    auto config = config_for(server, key, release.install_dir);
    std::vector<Json> progress;
    config.emit = [&](std::string_view event, const Json& payload) -> Result<void> {
        if (event == "update://progress") {
            progress.push_back(payload);
        }
        return {};
    };
    auto started = std::chrono::steady_clock::now();
    auto installed = download_and_install(config);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(installed) << installed.error();
    // 100 ms intervals. For example, a 1.5 s download gives 15, allowing at most 18 progress
    // events: one per interval plus the first, the last and one spare.
    auto intervals = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_LE(progress.size(), static_cast<size_t>(intervals + 3))
        << "in " << intervals << " intervals";
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back()["downloaded"], release.package.size());
    EXPECT_EQ(progress.back()["total"], release.package.size());
    // downloaded must strictly rise, so no event repeats a count.
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GT(progress[i]["downloaded"], progress[i - 1]["downloaded"]);
    }
}

// A second installation asked for while one downloads is refused at once, without a request of
// its own, and the first one still completes.
TEST(UpdateInstall, ASecondInstallationWhileOneRunsIsRefused) {
    FixtureServer server;
    TestKey key;
    Release release;
    server.serve_package(release.package);
    server.answer(
        200, release_document(server, "/held.tar.gz", key.signature_file(release.package, true)));
    auto config = config_for(server, key, release.install_dir);
    // Long enough that the held download cannot stall out while the test keeps it waiting.
    config.stall_timeout_ms = 30'000;
    std::optional<decltype(download_and_install(config))> first;
    // The first installation runs on its own thread and parks inside /held.tar.gz; its result is
    // read only after join.
    std::thread running([&] { first.emplace(download_and_install(config)); });
    server.wait_for_held_download();
    // The checks made so far, to show that the second call makes no request of its own.
    int checks = server.checks();

    auto second = download_and_install(config);
    ASSERT_FALSE(second);
    // The refusal is the exact kInstallRunning text.
    EXPECT_EQ(second.error(), kInstallRunning);
    EXPECT_EQ(server.checks(), checks);
    // While the first installation is still downloading, the refusal has replaced nothing.
    EXPECT_EQ(testing::read_file(release.install_dir / "orlaya-browser"), "old binary");

    server.release_held_download();
    running.join();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(*first) << first->error();
    EXPECT_EQ(testing::read_file(release.install_dir / "orlaya-browser"), "new binary");
    // Once it has finished, the next one runs.
    server.answer(204, "");
    // After the first installation finished, this call is not refused: it checks, sees 204, and
    // reports nothing installed.
    auto after = download_and_install(config);
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace orlaya::updates
