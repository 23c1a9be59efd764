// The social host through its real command surface: "storage_set" round trips with a 1 MB device
// state, and the relay fetching a 50 MB media answer from the development planning service,
// against libcurl fetching the same answer into memory in the same run.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <future>
#include <regex>

#include "../integration/dev_service_process.h"
#include "../unit/temp_folder.h"
#include "commands/dispatcher.h"
#include "social/social_host.h"

namespace orlaya::social {
namespace {

namespace fs = std::filesystem;

// Size of the queued media. Both media benchmarks reject any fetch whose body does not account for
// exactly this many bytes, and report iterations times this as bytes processed.
constexpr std::size_t kMediaBytes = 50'000'000;

// Everything the benchmarks share. Members are built in declaration order, so `service` exists
// before `origin` asks for its port, and `folder` exists before any config lambda can be called.
struct Bench {
    TempFolder folder{"orlaya-social-bench"};
    NativeSocialState social;
    CommandRegistry registry;
    TaskPool pool{2};
    BlockingPool blocking;
    testing::DevServiceProcess service{"planning"};
    std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
    std::string media_url;
    std::string claim;
    std::string token;

    Bench() {
        // The folder lambdas capture `this` and read `folder` on each call. They stay valid
        // because bench() keeps this Bench for the whole run.
        SocialHostConfig config{
            .product = "Orlaya Browser",
            .version = "0.1.23",
            .planning_origin = origin,
            .device_state = {.data_dir = [this]() -> Result<fs::path> { return folder.path(); },
                             .before_step = {}},
            .cache_dir = [this]() -> Result<fs::path> { return folder.path() / "cache"; },
        };
        // If registration or pairing fails, the run aborts, since no benchmark has a meaningful
        // figure without them.
        if (!register_social_commands(registry, social, config)) {
            std::abort();
        }
        pair_and_queue_media();
    }

    // Blocks until the dispatched social_host call completes: the completion fills a promise, and
    // this thread waits on its future. The context names the social console window and its
    // packaged page as the caller.
    Result<Json> call(const std::string& action, const Json& data) {
        std::promise<Result<Json>> answered;
        auto answer = answered.get_future();
        dispatch(registry, pool, blocking,
                 CallContext{"social-console", "orlaya://localhost/social/index.html"},
                 "social_host", Json{{"action", action}, {"data", data}},
                 [&answered](Result<Json> result) { answered.set_value(std::move(result)); });
        return answer.get();
    }

    // Pairs as a page would: reads the CSRF token and session cookie, posts the pairing, and hands
    // the answered pairing to the host through storage_set. Then it queues a publication with
    // kMediaBytes of media and keeps its URL and claim.
    void pair_and_queue_media() {
        httplib::Client client("127.0.0.1", service.port());
        auto page = client.Get("/social-connections");
        std::smatch match;
        // The first quoted content attribute on the page is taken as the CSRF token.
        std::regex meta(R"re(content="([^"]+)")re");
        if (!page || !std::regex_search(page->body, match, meta)) {
            std::abort();
        }
        // Only the cookie's name=value part, up to the first ';', is sent back. With no ';', find
        // gives npos and substr keeps the whole header.
        std::string cookie = page->get_header_value("Set-Cookie");
        auto paired = client.Post(
            "/api/corvane/pair",
            {{"X-CSRF-Token", match[1].str()}, {"Cookie", cookie.substr(0, cookie.find(';'))}},
            R"({"client":"orlaya"})", "application/json");
        if (!paired) {
            std::abort();
        }
        Json pairing = Json::parse(paired->body);
        token = pairing["token"];
        if (!call("storage_set", {{"pairing", pairing}})) {
            std::abort();
        }
        auto job = client.Post("/__test__/publication",
                               R"({"media_size":)" + std::to_string(kMediaBytes) + "}",
                               "application/json");
        Json record = Json::parse(job->body);
        // For a record id of p1, this gives origin +
        // "/api/corvane/device/publications/p1/media/asset-1".
        media_url = origin + "/api/corvane/device/publications/" + record["id"].get<std::string>() +
                    "/media/asset-1";
        claim = record["claim_token"];
    }
};

// Built once, on the first call, and kept until the program ends.
Bench& bench() {
    static Bench instance;
    return instance;
}

// 100 drafts of 10,000 characters each give 1,000,000 bytes of content, plus the ids and other
// fields.
Json megabyte_state() {
    Json inbox = Json::array();
    for (int i = 0; i < 100; ++i) {
        inbox.push_back({{"id", "draft-" + std::to_string(i)},
                         {"platform", "instagram"},
                         {"content", std::string(10'000, 'c')},
                         {"received_at", 1718000000000 + i}});
    }
    return {{"inbox", inbox}};
}

// The state is built once, outside the timed loop, so each iteration times only the dispatch, the
// host's handling and the wait for the answer.
void StorageSetRoundTrip(benchmark::State& state) {
    Json data = megabyte_state();
    // Starting and pairing the service is not part of any measurement.
    bench();
    for (auto _ : state) {
        auto answer = bench().call("storage_set", data);
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void RelayMedia(benchmark::State& state) {
    for (auto _ : state) {
        // The host's http action fetches the media URL with the claim; this is the relay path
        // measured against CurlMedia.
        auto answer = bench().call("http", {{"url", bench().media_url}, {"claim", bench().claim}});
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            return;
        }
        // The whole answer, base64-encoded, or the figure means nothing.
        const Json& body = (*answer)["body"];
        if ((*answer)["status"] != 200 || !body.is_string() ||
            body.get_ref<const std::string&>().size() != (kMediaBytes + 2) / 3 * 4) {
            state.SkipWithError("the relay did not return the whole answer");
            return;
        }
    }
    // Counts raw media bytes, not encoded characters, so the figure matches CurlMedia's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA.
// Answering the full size * count lets the transfer go on; any other count makes libcurl abort it.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same answer fetched by libcurl into memory, without the relay's checks or its encoding.
void CurlMedia(benchmark::State& state) {
    std::string header = "X-Job-Token: " + bench().claim;
    std::string authorization = "Authorization: Bearer " + bench().token;
    for (auto _ : state) {
        std::string body;
        // A new easy handle per iteration, so no connection carries over between fetches. The
        // handle and header list are freed before the check, so an early return leaves nothing
        // allocated.
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        headers = curl_slist_append(headers, authorization.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, bench().media_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // A refused or cut-short fetch would pass for a fast one.
        if (code != CURLE_OK || status != 200 || body.size() != kMediaBytes) {
            state.SkipWithError("the baseline fetch did not get the whole answer");
            return;
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

// Wall-clock time, since much of the work runs on pool threads and in the service process rather
// than on the benchmark thread.
BENCHMARK(StorageSetRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at 10 iterations, because each one moves 50 MB.
BENCHMARK(RelayMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(CurlMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace orlaya::social

BENCHMARK_MAIN();
