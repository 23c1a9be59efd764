// The planning-service relay against the development planning service: pairing as the console's
// page does it, then the device paths through the relay exactly as the console calls them.

#include <httplib.h>

#include <gtest/gtest.h>

#include "../unit/temp_folder.h"
#include "dev_service_process.h"
#include "fake_platform.h"
#include "social/media_base64.h"
#include "social/social_host.h"

namespace orlaya::social {
namespace {

namespace fs = std::filesystem;

// Fixture that starts the planning dev service and points the relay config at its port. It keeps
// device state in a temporary folder and the cache in its "cache" subfolder. Members initialise in
// declaration order, so `service` is already running when the constructor body reads its port.
class RelayService : public ::testing::Test {
protected:
    RelayService() {
        config.planning_origin = "http://127.0.0.1:" + std::to_string(service.port());
    }

    // Every call shares one `social` state and `config`, so a pairing stored through "storage_set"
    // applies to later calls.
    Result<Json> http(const Json& data) {
        return dispatch_social_action(social, config, "http", data);
    }
    std::string device(const std::string& path) const {
        return config.planning_origin + "/api/corvane/device/" + path;
    }
    // The relay returns bodies base64-encoded. A strict decode failure records a test failure and
    // parses "null". A body that is not JSON yields a discarded value instead of throwing.
    Json decoded_body(const Json& answer) {
        auto bytes = base64_decode_strict(answer["body"].get<std::string>());
        EXPECT_TRUE(bytes);
        return Json::parse(bytes.value_or("null"), nullptr, false);
    }
    // The exchange the console runs inside the service's own "/social-connections" page.
    Json pair_device() {
        // The page both sets the session cookie and embeds the CSRF token, and the pair request
        // sends both back.
        httplib::Client client("127.0.0.1", service.port());
        auto page = client.Get("/social-connections");
        EXPECT_TRUE(page);
        // A plain search: <regex> trips GCC 12's uninitialised-use warning in sanitizer builds.
        const std::string marker = R"(<meta name="corvane-csrf" content=")";
        // When the marker is missing, the token stays empty and the check below flags it, instead
        // of taking a substring from npos.
        size_t at = page->body.find(marker);
        EXPECT_NE(at, std::string::npos);
        std::string token;
        if (at != std::string::npos) {
            size_t start = at + marker.size();
            token = page->body.substr(start, page->body.find('"', start) - start);
        }
        EXPECT_FALSE(token.empty());
        std::string cookie = page->get_header_value("Set-Cookie");
        // Only the "name=value" part before the first ';' goes back as the Cookie header.
        cookie = cookie.substr(0, cookie.find(';'));
        auto paired =
            client.Post("/api/corvane/pair", {{"X-CSRF-Token", token}, {"Cookie", cookie}},
                        R"({"client":"orlaya"})", "application/json");
        EXPECT_TRUE(paired);
        EXPECT_EQ(paired->status, 200);
        return Json::parse(paired->body);
    }
    // Posts to the service's "/__test__/" control routes, which create drafts and publications or
    // revoke a token, and answers their parsed JSON.
    Json control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", service.port());
        auto answer = client.Post("/__test__/" + path, body, "application/json");
        EXPECT_TRUE(answer);
        return Json::parse(answer->body);
    }

    testing::DevServiceProcess service{"planning"};
    TempFolder folder{"orlaya-social-relay"};
    NativeSocialState social;
    SocialHostConfig config{
        .product = "Orlaya Browser",
        .version = "0.1.23",
        .planning_origin = {},
        .device_state = {.data_dir = [this]() -> Result<fs::path> { return folder.path(); },
                         .before_step = {}},
        .cache_dir = [this]() -> Result<fs::path> { return folder.path() / "cache"; },
    };
};

TEST_F(RelayService, PairedDevicePollsFetchesMediaAndLosesAccessWhenRevoked) {
    ASSERT_GT(service.port(), 0);
    const Json poll = {{"url", device("poll")},
                       {"method", "POST"},
                       {"body", R"({"claim_jobs":false,"protocol":2,"cleanup_protocol":1,)"
                                R"("version":"0.2.25","platforms":[]})"}};
    // Before pairing, the action itself fails with an error, so no HTTP status is relayed.
    auto unpaired = http(poll);
    ASSERT_FALSE(unpaired);
    EXPECT_EQ(unpaired.error(), "Pair this application with Maestrel first.");

    Json pairing = pair_device();
    // From here on, relayed calls carry the stored pairing.
    ASSERT_TRUE(dispatch_social_action(social, config, "storage_set", {{"pairing", pairing}}));

    Json draft = control("draft", R"({"content":"Spring campaign"})");
    auto polled = http(poll);
    ASSERT_TRUE(polled) << polled.error();
    EXPECT_EQ((*polled)["status"], 200);
    EXPECT_EQ(decoded_body(*polled)["job"]["content"], "Spring campaign");
    EXPECT_EQ(decoded_body(*polled)["job"]["id"], draft["id"]);

    // An unknown path still succeeds as a relay call; the service's 404 and error text arrive in
    // "status" and the encoded body.
    auto missing = http({{"url", device("no/such/path")}});
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ((*missing)["status"], 404);
    EXPECT_EQ(decoded_body(*missing)["error"], "Unknown device path.");

    Json job = control("publication", R"({"media_size":4096,"mime":"video/mp4"})");
    std::string media = "publications/" + job["id"].get<std::string>() + "/media/asset-1";
    // Without the job's claim token the service answers 403; passing "claim" makes the same fetch
    // succeed.
    auto refused = http({{"url", device(media)}});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["status"], 403);
    auto fetched = http({{"url", device(media)}, {"claim", job["claim_token"]}});
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ((*fetched)["contentType"], "video/mp4");
    EXPECT_EQ(base64_decode_strict((*fetched)["body"].get<std::string>())->size(), 4096u);

    // The service's own media one byte past the ceiling.
    Json oversized = control("publication", R"({"media_size":52428801})");
    // Past the ceiling, the relay fails the whole action with its own error rather than returning
    // the body.
    auto too_big = http(
        {{"url", device("publications/" + oversized["id"].get<std::string>() + "/media/asset-1")},
         {"claim", oversized["claim_token"]}});
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "Maestrel response exceeded the allowed media size.");

    // After revocation the relay still succeeds, but it carries the service's 401.
    control("revoke", Json{{"token", pairing["token"]}}.dump());
    auto revoked = http(poll);
    ASSERT_TRUE(revoked) << revoked.error();
    EXPECT_EQ((*revoked)["status"], 401);
}

}  // namespace
}  // namespace orlaya::social
