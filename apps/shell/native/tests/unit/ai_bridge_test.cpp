/*
 * Tests the assistant bridge: keyword intent detection, the fixed German answer texts and
 * suggestions, and the omni query stream. The stream emits a meta event, then one chunk per UTF-8
 * character with a pause before each chunk, then a done event, and every event carries the query
 * id. All emissions and pauses go through StreamSeams, which `Recorder` swaps for a collector that
 * can fail at a chosen emission. The last test checks that the query command runs in blocking
 * mode, so long paced streams do not hold the two-thread task pool.
 */
#include "assistant/ai_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "commands/dispatcher.h"
#include "commands/worker_pool.h"
#include "orlaya/utf8.h"

namespace orlaya {
namespace {

struct Recorded {
    std::string event;
    Json payload;
};

// Collects the stream without pacing; `fail_at` makes that emission (0-based) fail.
struct Recorder {
    // Guards `events`, which both the emit seam and the pause seam of the pacing test append to.
    std::mutex mutex;
    std::vector<Recorded> events;
    // Compared with the count already recorded before appending, so 0 fails the first emission; a
    // failed emission is not recorded, so the count stays at `fail_at`. The default -1 never
    // matches.
    int fail_at = -1;

    // The pause does nothing here, so streams run at full speed.
    StreamSeams seams() {
        return {
            .emit = [this](std::string_view event, const Json& payload) -> Result<void> {
                std::lock_guard<std::mutex> lock(mutex);
                if (static_cast<int>(events.size()) == fail_at) {
                    return fail("window gone");
                }
                events.push_back({std::string(event), payload});
                return {};
            },
            .pause = [] {},
        };
    }
};

// Matching is by substring after lower-casing: "decode" finds "code", and "deploy a post" lands in
// build because that group is checked before social. The Kelvin sign must lower-case to an ASCII k
// for the social case to match.
TEST(DetectIntent, KeywordGroupsInOrder) {
    struct Case {
        const char* name;
        const char* query;
        const char* category;
    };
    const Case cases[] = {
        {"bau as a substring", "Baue mir eine App", "build"},
        {"keyword after lower-casing", "FABLON preview", "build"},
        {"code inside another word", "decode this", "build"},
        {"build group is tested first", "deploy a post", "build"},
        {"social", "Post f\u00fcr LinkedIn", "social"},
        {"kelvin sign lower-cases to k", "\u212Aein LIN\u212A", "social"},
        {"no keyword", "Wetter morgen", "search"},
        {"empty query", "", "search"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_intent(c.query).category, c.category) << c.name;
    }
}

// Each category serializes with its own confidence and route; search has confidence 1.0 and a null
// route.
TEST(DetectIntent, IntentRecordsAsThePageSeesThem) {
    EXPECT_EQ(to_json(detect_intent("build")).dump(),
              R"({"category":"build","confidence":0.95,"actionRoute":"tamberlyx://code"})");
    EXPECT_EQ(to_json(detect_intent("social")).dump(),
              R"({"category":"social","confidence":0.92,"actionRoute":"tamberlyx://maestrel"})");
    EXPECT_EQ(to_json(detect_intent("Wetter morgen")).dump(),
              R"({"category":"search","confidence":1.0,"actionRoute":null})");
}

// The search answer quotes the query with its case kept, and an unknown category falls back to the
// search texts and suggestions.
TEST(AnswerTexts, SearchQuotesTheQueryAsReceived) {
    EXPECT_EQ(mock_stream_text("search", "Wetter MORGEN"),
              "Hier sind die Suchergebnisse f\u00fcr \"Wetter MORGEN\". Ich habe die wichtigsten "
              "Quellen aggregiert und strukturiert zusammengefasst.");
    EXPECT_EQ(ecosystem_suggestions("search", "Wetter morgen"),
              (std::vector<std::string>{"Web-Suche nach 'Wetter morgen'",
                                        "Zusammenfassung via Local AI anfordern"}));
    EXPECT_EQ(mock_stream_text("unknown", "x"), mock_stream_text("search", "x"));
    EXPECT_EQ(ecosystem_suggestions("unknown", "x"), ecosystem_suggestions("search", "x"));
    // The ellipsis is one character.
    EXPECT_TRUE(mock_stream_text("social", "").starts_with("Analysiere Trends\xE2\x80\xA6 Ich"));
}

// Runs a build query and checks the whole event stream and the final response, including the meta
// payload's intent and suggestions.
TEST(OmniStream, MetaOneChunkPerCharacterDoneAllWithTheQueryId) {
    Recorder recorder;
    auto response = process_ai_omni_query("Baue mir eine App", "q-7", recorder.seams());
    ASSERT_TRUE(response.has_value()) << response.error();

    // The answer as the page shows it; "über" has a two-byte character, sent as one chunk.
    const std::string text =
        "Ich habe dein Entwicklungsprojekt erkannt. Ich kann direkt eine lokale "
        "Entwicklungsumgebung aufsetzen oder das Projekt \u00fcber den F12-Drawer deployen.";
    // "ü" is the only non-ASCII character and takes two bytes, so the character count is the byte
    // count minus one.
    const size_t characters = text.size() - 1;

    // One chunk per character, plus the meta event and the done event.
    ASSERT_EQ(recorder.events.size(), characters + 2);
    EXPECT_EQ(recorder.events.front().event, "ai://stream-meta");
    EXPECT_EQ(recorder.events.front().payload.dump(),
              R"({"queryId":"q-7","detectedIntent":{"category":"build","confidence":0.95,)"
              R"("actionRoute":"tamberlyx://code"},"ecosystemSuggestions":["Neues Fablon Projekt )"
              R"(initialisieren","F12 DevTools drawer öffnen","Lokales Repository deployen"]})");
    EXPECT_EQ(recorder.events.back().event, "ai://stream-done");
    std::string joined;
    // Walks only the chunks, which lie strictly between the first and the last event.
    for (size_t i = 1; i + 1 < recorder.events.size(); ++i) {
        const auto& chunk = recorder.events[i];
        EXPECT_EQ(chunk.event, "ai://stream-chunk");
        // Each chunk holds exactly one character, even when that character is two bytes long.
        EXPECT_EQ(utf8_characters(chunk.payload["text"].get<std::string>()).size(), 1u);
        joined += chunk.payload["text"].get<std::string>();
    }
    for (const auto& event : recorder.events) {
        EXPECT_EQ(event.payload["queryId"], "q-7") << event.event;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(response->dump(),
              R"({"rawQuery":"Baue mir eine App","streamedText":")" + text +
                  R"(","detectedIntent":{"category":"build","confidence":0.95,)"
                  R"("actionRoute":"tamberlyx://code"},"ecosystemSuggestions":["Neues Fablon )"
                  R"(Projekt initialisieren","F12 DevTools drawer öffnen","Lokales Repository )"
                  R"(deployen"]})");
}

// With `fail_at` 0 the meta event fails and nothing is recorded. With 3, the meta and two chunks
// are recorded and the third chunk fails. In both cases the stream stops, no done event is sent,
// and the seam's error becomes the command's error.
TEST(OmniStream, FailedEmissionStopsTheStreamAndFailsTheCommand) {
    struct Case {
        const char* name;
        int fail_at;
        size_t delivered;
    };
    const Case cases[] = {
        {"meta fails", 0, 0},
        {"third chunk fails", 3, 3},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.fail_at = c.fail_at;
        auto response = process_ai_omni_query("Wetter", "q", recorder.seams());
        ASSERT_FALSE(response.has_value()) << c.name;
        EXPECT_EQ(response.error(), "window gone") << c.name;
        EXPECT_EQ(recorder.events.size(), c.delivered) << c.name;
        for (const auto& event : recorder.events) {
            EXPECT_NE(event.event, "ai://stream-done") << c.name;
        }
    }
}

// The typing pace is the pause seam's: it runs once before each chunk, never before the meta or
// the done event. How long the default pause lasts is for the benchmarks, not a pass/fail test.
TEST(OmniStream, PausesBeforeEveryChunkAndOnlyThere) {
    Recorder recorder;
    auto seams = recorder.seams();
    // The pause pushes a "pause" marker into the same list under the same mutex, so pauses and
    // emissions are recorded in one order.
    seams.pause = [&recorder] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.events.push_back({"pause", nullptr});
    };
    auto response = process_ai_omni_query("x", "q", seams);
    ASSERT_TRUE(response.has_value());
    std::vector<std::string> order;
    for (const auto& recorded : recorder.events) {
        order.push_back(recorded.event);
    }
    std::vector<std::string> expected{"ai://stream-meta"};
    // The expected order is built from the character count of the response's own text.
    for (size_t i = 0; i < utf8_characters((*response)["streamedText"].get<std::string>()).size();
         ++i) {
        expected.insert(expected.end(), {"pause", "ai://stream-chunk"});
    }
    expected.push_back("ai://stream-done");
    EXPECT_EQ(order, expected);
    // meta + 2n + done > 4 requires n ≥ 2, so the check cannot pass on an empty or
    // single-character answer.
    EXPECT_GT(expected.size(), 4u);
}

// Four paced streams hold their threads for seconds; the small command pool must stay free for
// other asynchronous commands meanwhile.
TEST(OmniStream, ConcurrentStreamsDoNotStarveTheCommandPool) {
    // `streaming` counts the slow handlers that have started. The shared future lets all four wait
    // on one release.
    std::atomic<int> streaming{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    CommandRegistry registry;
    // `slow_stream` is blocking and holds its thread like a paced stream; `quick` is async and
    // answers at once.
    ASSERT_TRUE(registry.add(
        {"slow_stream", Mode::Blocking, {}, [&](const CallContext&, const Args&) -> Result<Json> {
             ++streaming;
             released.wait();
             return Json(nullptr);
         }}));
    ASSERT_TRUE(registry.add(
        {"quick", Mode::Async, {}, [](const CallContext&, const Args&) -> Result<Json> {
             return Json("done");
         }}));
    // The omni command is absent before registration and afterwards is blocking, the same mode
    // that keeps `slow_stream` off the task pool.
    ASSERT_EQ(registry.find("process_ai_omni_query"), nullptr);
    ASSERT_TRUE(register_ai_bridge_commands(registry));
    EXPECT_EQ(registry.find("process_ai_omni_query")->mode, Mode::Blocking);

    std::atomic<int> answered{0};
    {
        // There are two task threads against four held calls, so `quick` answers within five
        // seconds only if the blocking calls run elsewhere.
        TaskPool pool{2};
        BlockingPool blocking;
        for (int i = 0; i < 4; ++i) {
            dispatch(registry, pool, blocking, {"main"}, "slow_stream", Json::object(),
                     [&](Result<Json>) { ++answered; });
        }
        std::promise<Result<Json>> quick;
        dispatch(registry, pool, blocking, {"main"}, "quick", Json::object(),
                 [&](Result<Json> r) { quick.set_value(std::move(r)); });
        auto future = quick.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(*future.get(), "done");
        // Releases the handlers only once all four have started; `answered` is read after the
        // block, when both pools have gone out of scope.
        while (streaming.load() < 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        release.set_value();
    }
    EXPECT_EQ(answered.load(), 4);
}

}  // namespace
}  // namespace orlaya
