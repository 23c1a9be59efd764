// Drives the real chrome page in a real window: commands travel through the page's bridge, the
// dispatcher and the task pool, and events come back, all under the sanitizer builds too.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "app/app.h"
#include "commands/dispatcher.h"

namespace orlaya {
namespace {

// Every kind of value and every character class the page's JSON must carry, ill-formed UTF-8
// included (sent as U+FFFD).
Json awkward_value() {
    // Covers a quoted key, escapes and control characters, multibyte text, ill-formed bytes, large
    // and fractional numbers, booleans, null and empty containers. The test expects the value back
    // unchanged except for the ill-formed member.
    return Json{
        {"quote\"key", "\"\\/\b\f\n\r\t\x01\x1b[0m\x7f"},
        {"unicode", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8"},
        {"broken",
         "a\xC3(b\x80"
         "c\xED\xA0\x80"
         "d"},
        {"numbers", Json::array({0, -7, 4294967296LL, 18446744073709551615ULL, 0.5, -1e-7})},
        {"flags", Json::array({true, false, nullptr})},
        {"empty", Json{{"object", Json::object()}, {"array", Json::array()}, {"text", ""}}}};
}

// Test-only commands: one of each mode, one that throws, one that emits an event.
Result<void> register_test_commands(CommandRegistry& registry) {
    std::vector<CommandSpec> specs;
    // Sync, with tabId as text and n as a number. The probe's missing and mistyped calls expect
    // the dispatcher to reject those before the handler runs. The answer adds the caller's window
    // label, which is expected to be main.
    specs.push_back(
        {"test_echo",
         Mode::Sync,
         {{"tabId", ArgType::Text}, {"n", ArgType::Number}},
         [](const CallContext& context, const Args& args) -> Result<Json> {
             auto tab_id = args.text("tabId");
             auto n = args.number("n");
             if (auto failed = first_failure(tab_id, n)) {
                 return fail(*failed);
             }
             return Json{{"tabId", *tab_id}, {"n", *n}, {"window", context.window_label}};
         }});
    // Async echo: 64 concurrent calls must each answer their own i, in order 0 to 63 through
    // Promise.all.
    specs.push_back({"test_async_echo",
                     Mode::Async,
                     {{"i", ArgType::Number}},
                     [](const CallContext&, const Args& args) -> Result<Json> {
                         auto i = args.number("i");
                         if (!i) {
                             return fail(i.error());
                         }
                         return Json(*i);
                     }});
    // The dispatcher must turn this exception into the text "test_throw failed: handler blew up",
    // and the next call (afterThrow) must still be answered.
    specs.push_back(
        {"test_throw", Mode::Async, {}, [](const CallContext&, const Args&) -> Result<Json> {
             throw std::runtime_error("handler blew up");
         }});
    specs.push_back(
        {"test_emit", Mode::Async, {}, [](const CallContext&, const Args&) -> Result<Json> {
             // Sends 100 numbered events from one handler; the probe resolves once it has all of
             // them and expects them in order 0 to 99. The first failed emit becomes the call's
             // error.
             for (int i = 0; i < 100; ++i) {
                 auto sent = platform::emit_to(platform::kMainWindow, "test-event", i);
                 if (!sent) {
                     return fail(sent.error());
                 }
             }
             return Json(nullptr);
         }});
    specs.push_back(
        {"test_awkward", Mode::Async, {}, [](const CallContext&, const Args&) -> Result<Json> {
             // The same value goes out as an event and as the answer, so both paths' encoding is
             // checked against one expectation.
             auto sent = platform::emit_to(platform::kMainWindow, "awkward-event", awkward_value());
             if (!sent) {
                 return fail(sent.error());
             }
             return awkward_value();
         }});
    return registry.add_all(std::move(specs));
}

// Runs in the chrome page. It waits up to 20 s for the bridge and a complete document, then
// registers each listener before the invoke that fires its events, so no event is missed. echoKeys
// records member order as the page sees it; handlerVisible checks that page script cannot reach
// the raw message handler.
constexpr const char* kProbe = R"JS(
const deadline = Date.now() + 20000;
while (!(window.__ORLAYA__ && document.readyState === 'complete')) {
  if (Date.now() > deadline) throw new Error('chrome did not load');
  await new Promise((r) => setTimeout(r, 25));
}
const B = window.__ORLAYA__;
const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { error: e }; } };
const events = [];
const done = new Promise((resolve) => {
  const off = B.listen('test-event', (n) => { events.push(n); if (events.length === 100) { off(); resolve(); } });
});
const emitted = await settle(B.invoke('test_emit', {}));
const awkwardEvent = new Promise((resolve) => { const off = B.listen('awkward-event', (v) => { off(); resolve(v); }); });
const awkward = await B.invoke('test_awkward', {});
await done;
const many = await Promise.all(Array.from({ length: 64 }, (_, i) => B.invoke('test_async_echo', { i })));
return {
  title: document.title,
  echoKeys: Object.keys(await B.invoke('test_echo', { tabId: 't1', n: 2 })),
  echo: await settle(B.invoke('test_echo', { tabId: 't1', n: 2 })),
  unknown: await settle(B.invoke('no_such_command', {})),
  cased: await settle(B.invoke('Test_echo', { tabId: 't1', n: 2 })),
  missing: await settle(B.invoke('test_echo', { n: 1 })),
  mistyped: await settle(B.invoke('test_echo', { tabId: 5, n: 1 })),
  thrown: await settle(B.invoke('test_throw')),
  afterThrow: await settle(B.invoke('test_echo', { tabId: 't2', n: 3 })),
  windowAction: await settle(B.invoke('window_chrome_action', { action: 'Minimize' })),
  handlerVisible: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orlaya),
  emitted, events, many, awkward, awkwardEvent: await awkwardEvent,
};
)JS";

// run_app returns only once the probe's completion calls quit_app, so every check below reads a
// finished probe.
TEST(ChromeBridge, CommandsAndEventsRoundTripThroughTheRealPage) {
    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));
    ASSERT_TRUE(register_test_commands(app->registry));

    // Stays this error if the app ends without the probe's completion ever running.
    Result<Json> probe = fail("probe never ran");
    // The set-up step runs before the chrome document has committed; a script sent then dies
    // with the blank document it ran in, so it is sent again until it runs in the chrome.
    int attempts = 0;
    // Each failed run before the 50th sends again from its own completion; the 50th failure, or
    // the first success, is stored. send captures itself by reference, which holds because it is a
    // local that outlives run_app.
    std::function<void()> send = [&] {
        platform::run_script_in_window(platform::kMainWindow, kProbe, [&](Result<Json> r) {
            if (!r && ++attempts < 50) {
                send();
                return;
            }
            probe = std::move(r);
            platform::quit_app();
        });
    };
    SetupStep run_probe = [&send](App&) -> Result<void> {
        send();
        return {};
    };
    // run_probe is passed as a setup step, so the first send happens during the app's set-up.
    auto config = build_app_config(*app, {}, {run_probe});
    ASSERT_TRUE(config.has_value()) << config.error();
    // A private identity, so a browser the developer runs does not take over this test's launch.
    config->app_id = "com.tamberlyx.OrlayaBrowser.Test.ChromeBridge";
    char program[] = "chrome_bridge_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_TRUE(probe.has_value()) << probe.error();

    const Json& r = *probe;
    EXPECT_EQ(r["title"], "Orlaya Browser");
    // Members reach the page in the order the handler set them.
    EXPECT_EQ(r["echoKeys"], (Json{"tabId", "n", "window"}));
    EXPECT_EQ(r["echo"]["ok"]["tabId"], "t1");
    EXPECT_EQ(r["echo"]["ok"]["n"], 2);
    EXPECT_EQ(r["echo"]["ok"]["window"], "main");
    // Error texts are compared exactly. The cased call shows that command names are
    // case-sensitive.
    EXPECT_EQ(r["unknown"]["error"], "command not found: no_such_command");
    EXPECT_EQ(r["cased"]["error"], "command not found: Test_echo");
    EXPECT_EQ(r["missing"]["error"],
              "invalid argument `tabId` for command `test_echo`: missing required argument");
    EXPECT_EQ(r["mistyped"]["error"],
              "invalid argument `tabId` for command `test_echo`: expected text, got a number");
    EXPECT_EQ(r["thrown"]["error"], "test_throw failed: handler blew up");
    EXPECT_EQ(r["afterThrow"]["ok"]["tabId"], "t2");
    // Window action names are case-sensitive too: Minimize is refused.
    EXPECT_EQ(r["windowAction"]["error"], "Unknown window action: Minimize");
    EXPECT_EQ(r["handlerVisible"], "undefined");
    EXPECT_TRUE(r["emitted"].contains("ok"));
    Json expected_events = Json::array();
    Json expected_many = Json::array();
    // Events 0 to 99 and echoes 0 to 63, each in order.
    for (int i = 0; i < 100; ++i) {
        expected_events.push_back(i);
    }
    for (int i = 0; i < 64; ++i) {
        expected_many.push_back(i);
    }
    EXPECT_EQ(r["events"], expected_events);
    EXPECT_EQ(r["many"], expected_many);
    Json awkward = awkward_value();
    // The expected text: each ill-formed part of broken arrives as U+FFFD, written here in UTF-8.
    awkward["broken"] =
        "a\xEF\xBF\xBD(b\xEF\xBF\xBD"
        "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
        "d";
    // Compared member by member: the probe's answer does not keep the members' order.
    auto unordered = [](const Json& value) { return nlohmann::json::parse(value.dump()); };
    // Both the answer and the event must match the same expectation.
    EXPECT_EQ(unordered(r["awkward"]), unordered(awkward));
    EXPECT_EQ(unordered(r["awkwardEvent"]), unordered(awkward));
}

}  // namespace
}  // namespace orlaya
