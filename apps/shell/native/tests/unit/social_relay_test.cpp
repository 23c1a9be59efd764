/*
 * Tests of the host's http action, which relays requests to the device API of a paired planning
 * service. A loopback server records every request that reaches it and answers by path: a fixed
 * JSON for POST, a 404, a redirect, an empty 204, a body of a size named in the path, and a
 * request held until released. The tests check that malformed or disallowed requests are refused
 * before any traffic, and that the pairing token and job claim go out as headers. They also check
 * how answers are encoded, the media size limit, that storage stays usable while a request waits,
 * and the text given when the service cannot be reached.
 */
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "loopback_server.h"
#include "social/media_base64.h"
#include "social_fixture.h"

namespace orlaya::social {
namespace {

// A loopback planning service that records what reaches it. "/hang" answers only once released,
// at the latest when the test ends; "/big/<n>" answers n bytes.
class PlanningFixture {
public:
    PlanningFixture() {
        // Records the request under the mutex, then wakes any wait_for_requests call.
        auto record = [this](const httplib::Request& request) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            arrived_.notify_all();
        };
        server_.routes().Post(R"(/api/corvane/device/.*)", [record](const httplib::Request& request,
                                                                    httplib::Response& response) {
            record(request);
            // Every POST under the device API gets the same JSON answer.
            response.set_content(R"({"job":null})", "application/json");
        });
        server_.routes().Get(
            R"(/api/corvane/device/missing)",
            [record](const httplib::Request& request, httplib::Response& response) {
                record(request);
                response.status = 404;
                response.set_content("no such job", "text/plain");
            });
        server_.routes().Get(
            R"(/api/corvane/device/moved)",
            [record](const httplib::Request& request, httplib::Response& response) {
                record(request);
                // Redirects to a port where nothing listens; the tests expect the relay to return
                // the 302 rather than follow it.
                response.set_redirect("http://127.0.0.1:1/elsewhere");
            });
        server_.routes().Get(
            R"(/api/corvane/device/bare)",
            [record](const httplib::Request& request, httplib::Response& response) {
                // No body, so the server adds no type of its own either.
                record(request);
                response.status = 204;
            });
        server_.routes().Get(
            R"(/api/corvane/device/big/(\d+))",
            [record](const httplib::Request& request, httplib::Response& response) {
                record(request);
                // The byte count comes from the path: "/big/5" answers five 'm' bytes.
                std::size_t size = std::stoull(request.matches[1]);
                response.set_content(std::string(size, 'm'), "video/mp4");
            });
        server_.routes().Get(R"(/api/corvane/device/hang)",
                             [this, record](const httplib::Request& request, httplib::Response&) {
                                 record(request);
                                 std::unique_lock lock(mutex_);
                                 // Holds this request's server thread until release() sets
                                 // stopping_.
                                 released_.wait(lock, [this] { return stopping_; });
                             });
        // Registered last so that the specific GET routes above are tried first; httplib matches
        // handlers in the order they were added.
        server_.routes().Get(
            R"(/api/corvane/device/(.*))",
            [record](const httplib::Request& request, httplib::Response& response) {
                record(request);
                response.set_content("ok", "text/plain");
            });
        server_.start();
    }
    ~PlanningFixture() {
        // Releasing first lets any held "/hang" handler return, so stop() can finish.
        release();
        server_.stop();
    }

    std::string origin() const { return server_.origin(); }
    std::vector<httplib::Request> requests() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers can read it without holding the lock.
        return requests_;
    }
    // Whether `count` requests arrived within 30 s.
    bool wait_for_requests(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Woken by each recorded request, the count is checked again under the mutex; this gives
        // false if 30 s pass first.
        return arrived_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return requests_.size() >= count; });
    }
    // Lets every "/hang" request answer.
    void release() {
        {
            std::lock_guard lock(mutex_);
            // stopping_ is set under the mutex so a handler cannot miss it between its check and
            // its wait.
            stopping_ = true;
        }
        released_.notify_all();
    }

private:
    orlaya::testing::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable arrived_;
    bool stopping_ = false;
    std::vector<httplib::Request> requests_;
};

class Relay : public SocialHostTest {
protected:
    // Points the host at the loopback server so that relayed requests reach it.
    Relay() { config.planning_origin = service.origin(); }
    // Stores a pairing token in the host's state, where the relay reads it.
    void pair() { ASSERT_TRUE(act("storage_set", {{"pairing", {{"token", "device-token"}}}})); }
    std::string device(std::string_view path) {
        return service.origin() + "/api/corvane/device/" + std::string(path);
    }
    Result<Json> http(Json data) { return act("http", data); }

    PlanningFixture service;
};

TEST_F(Relay, RequestsAreCheckedBeforeAnyTraffic) {
    pair();
    // A 221-byte path after the prefix is refused for its length.
    const std::string long_path(221, 'a');
    struct Case {
        const char* name;
        Json data;
        const char* error;
    };
    // Each case is refused before any request is made. The origin and the "/api/corvane/device/"
    // prefix must match exactly. The rest of the path must be non-empty, shorter than 221 bytes,
    // and free of query, fragment, percent escapes, backslashes and dot segments. The method must
    // be an accepted upper-case name, and a claim must be at most 256 bytes with no line break.
    const Case cases[] = {
        {"no url", Json::object(), "Missing Maestrel request."},
        {"another origin",
         {{"url", "http://127.0.0.1:1/api/corvane/device/poll"}},
         "Only the paired Maestrel device API is allowed."},
        {"outside the device API",
         {{"url", service.origin() + "/api/corvane/pair"}},
         "Only the paired Maestrel device API is allowed."},
        {"a look-alike port",
         {{"url", service.origin() + "0/api/corvane/device/poll"}},
         "Only the paired Maestrel device API is allowed."},
        {"nothing after the prefix", {{"url", device("")}}, "Invalid device request path."},
        {"221 bytes", {{"url", device(long_path)}}, "Invalid device request path."},
        {"a query", {{"url", device("poll?x=1")}}, "Invalid device request path."},
        {"a fragment", {{"url", device("poll#x")}}, "Invalid device request path."},
        {"a percent escape",
         {{"url", device("jobs/%2e%2e/result")}},
         "Invalid device request path."},
        {"a backslash", {{"url", device("jobs\\x")}}, "Invalid device request path."},
        {"two dots", {{"url", device("jobs/../pair")}}, "Invalid device request path."},
        {"one dot", {{"url", device("./poll")}}, "Invalid device request path."},
        {"trailing dots", {{"url", device("jobs/..")}}, "Invalid device request path."},
        {"another method",
         {{"url", device("poll")}, {"method", "PUT"}},
         "Unsupported device method."},
        {"a lower-case method",
         {{"url", device("poll")}, {"method", "post"}},
         "Unsupported device method."},
        {"a claim of 257 bytes",
         {{"url", device("poll")}, {"claim", std::string(257, 'c')}},
         "Invalid job claim."},
        {"a claim with a line break",
         {{"url", device("poll")}, {"claim", "a\r\nX-Evil: 1"}},
         "Invalid job claim."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of("http", c.data), c.error);
    }
    // None of the refused cases reached the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Relay, NothingIsSentBeforePairing) {
    EXPECT_EQ(error_of("http", {{"url", device("poll")}, {"method", "POST"}}),
              "Pair this application with Maestrel first.");
    // A token that contains a line break is treated as no pairing at all.
    ASSERT_TRUE(act("storage_set", {{"pairing", {{"token", "bad\ntoken"}}}}));
    EXPECT_EQ(error_of("http", {{"url", device("poll")}}),
              "Pair this application with Maestrel first.");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Relay, PostCarriesTheTokenTheClaimAndTheBody) {
    pair();
    auto answer = http({{"url", device("publications/7/progress")},
                        {"method", "POST"},
                        {"body", R"({"status":"preparing"})"},
                        {"claim", std::string(256, 'c')}});
    ASSERT_TRUE(answer) << answer.error();
    // The answer carries the status, the content type and the body as padded base64.
    EXPECT_EQ(answer->dump(), R"({"status":200,"contentType":"application/json","body":")" +
                                  base64_encode_padded(R"({"job":null})") + R"("})");
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/corvane/device/publications/7/progress");
    EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer device-token");
    // A 256-byte claim, the largest accepted, goes out as the X-Job-Token header.
    EXPECT_EQ(seen[0].get_header_value("X-Job-Token"), std::string(256, 'c'));
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"status":"preparing"})");
}

TEST_F(Relay, PostWithoutABodySendsAnEmptyObjectAndGetSendsNone) {
    pair();
    ASSERT_TRUE(
        http({{"url", device("poll")}, {"method", "POST"}, {"body", 5}, {"claim", nullptr}}));
    // A method that is not text falls back to GET, whose body is dropped; an empty path segment is
    // accepted and passed through as is.
    ASSERT_TRUE(http({{"url", device("jobs//result")}, {"method", 7}, {"body", "ignored"}}));
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "{}");
    EXPECT_FALSE(seen[0].has_header("X-Job-Token"));
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].path, "/api/corvane/device/jobs//result");
    EXPECT_EQ(seen[1].body, "");
}

TEST_F(Relay, ErrorStatusesAndRedirectsComeBackAsAnswers) {
    pair();
    auto missing = http({{"url", device("missing")}});
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ((*missing)["status"], 404);
    EXPECT_EQ((*missing)["contentType"], "text/plain");
    // Error statuses come back as normal answers with their body, not as failures.
    EXPECT_EQ((*missing)["body"], base64_encode_padded("no such job"));

    auto moved = http({{"url", device("moved")}});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ((*moved)["status"], 302);
    // Two requests in all shows the redirect was returned, not followed.
    EXPECT_EQ(service.requests().size(), 2u);

    auto bare = http({{"url", device("bare")}});
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ((*bare)["status"], 204);
    // With no content type from the server, the answer uses application/octet-stream and an empty
    // body.
    EXPECT_EQ((*bare)["contentType"], "application/octet-stream");
    EXPECT_EQ((*bare)["body"], "");
}

TEST_F(Relay, BodiesUpToFiftyMebibytesAreReturnedAndOneMoreIsRefused) {
    pair();
    // A body of exactly kMaxMediaBytes is accepted and decodes back to that many bytes.
    auto largest = http({{"url", device("big/" + std::to_string(kMaxMediaBytes))}});
    ASSERT_TRUE(largest) << largest.error();
    auto bytes = base64_decode_strict((*largest)["body"].get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kMaxMediaBytes);
    EXPECT_EQ((*largest)["contentType"], "video/mp4");

    // One byte more fails the whole request with the media size error.
    EXPECT_EQ(error_of("http", {{"url", device("big/" + std::to_string(kMaxMediaBytes + 1))}}),
              "Maestrel response exceeded the allowed media size.");
}

// The token is read under the storage lock and the lock is let go before the request leaves: a
// request still waiting for its answer holds up no change of the state.
TEST_F(Relay, StorageStaysUsableWhileARequestWaitsForItsAnswer) {
    pair();
    // Runs on its own thread, since its answer only comes after release().
    auto waiting = std::async(std::launch::async, [this] {
        return http({{"url", device("hang")}});
    });
    // Waits until the request has reached the service, so the storage change below overlaps it.
    ASSERT_TRUE(service.wait_for_requests(1));
    auto change = std::async(std::launch::async, [this] {
        return act("storage_set", {{"inbox", Json::array()}});
    });
    // The storage write must finish within 30 s while the relayed request is still pending.
    bool changed_meanwhile = change.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    bool still_waiting = waiting.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    // Released before the checks so that both futures can be collected below.
    service.release();
    EXPECT_TRUE(changed_meanwhile);
    EXPECT_TRUE(still_waiting);
    auto changed = change.get();
    EXPECT_TRUE(changed) << changed.error();
    auto answered = waiting.get();
    EXPECT_TRUE(answered) << answered.error();
}

TEST_F(Relay, AnUnreachableOrSlowServiceGivesTheConnectionText) {
    pair();
    config.relay_timeout_ms = 300;
    // With a 300 ms timeout, the held "/hang" request gives the connection text rather than an
    // answer.
    EXPECT_EQ(error_of("http", {{"url", device("hang")}}),
              "Maestrel could not be reached. Check the connection and retry.");
    // A closed port on the configured origin.
    config.planning_origin = "http://127.0.0.1:1";
    // The origin and the URL match, so the request passes the checks and fails only on the
    // connection.
    EXPECT_EQ(error_of("http", {{"url", "http://127.0.0.1:1/api/corvane/device/poll"}}),
              "Maestrel could not be reached. Check the connection and retry.");
}

}  // namespace
}  // namespace orlaya::social
