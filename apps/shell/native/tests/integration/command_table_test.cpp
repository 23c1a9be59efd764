// Every command the application registers, called by its name and with its argument keys from a
// page in the main window, through the real bridge, dispatcher and pools: a handler that reads a
// key other than the one the page sends, or a name the page does not use, fails here. The table
// must name every registered command. Runs under a private Secret Service and HOME (see
// with_secret_service.sh), so the token and file commands work on throw-away state.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "app/app.h"
#include "commands/main_thread.h"
#include "loopback_server.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// How the check loop at the end judges each row's outcome. Until rows also send their value to the
// page as until, so the runner repeats the call every 25 ms for up to 15 s until the answer
// matches. That final answer is then compared as for Ok.
enum class Expect {
    Ok,        // answers exactly `value`
    OkWith,    // answers an object with these members among others
    Error,     // fails with a text containing `value`
    Until,     // asked again until it answers `value`
    Anything,  // any answer, as long as the call was taken (no argument error)
};

// One call in table order. Later rows rely on state the earlier ones left, such as a stored token
// or a created tab.
struct Row {
    std::string name;
    Json args;
    Expect expect;
    Json value;
};

// Fills in the page server's address.
Json at(const std::string& base, const std::string& path) {
    return base + path;
}

std::vector<Row> table(const std::string& base) {
    Json rect = {{"x", 0}, {"y", 100}, {"width", 400}, {"height", 300}};
    // Builds create_tab_webview arguments: the shared rect plus tabId, url and active.
    auto tab = [&rect](const std::string& id, const Json& url, bool active) {
        Json args = rect;
        args["tabId"] = id;
        args["url"] = url;
        args["active"] = active;
        return args;
    };
    Json without_active = tab("t0", at(base, "/text"), true);
    // Only active is dropped, so the row's expected error must name active and no other key.
    without_active.erase("active");
    // Rows form sequences. The token is stored, read, checked, deleted and checked again. t1 is
    // created, used and navigated, with Until rows waiting for each load. t2 is created inactive;
    // sync_tab_webviews with only t1 then leaves t2 answering null, as destroying t1 does for t1
    // and destroy_all does for t3. cli_spawn starts sh before the write, resize and liveness rows
    // use it.
    return {
        // Every member is checked; the order the page sees them in is the page engine's.
        {"get_build_info",
         Json::object(),
         Expect::OkWith,
         {{"channel", "public"}, {"version", "0.1.23"}, {"features", {"public"}}}},
        {"get_identity_stub",
         Json::object(),
         Expect::OkWith,
         {{"sub", "guest"}, {"loggedIn", false}}},
        {"parse_tamberlyx", {{"raw", "tbx://maestrel"}}, Expect::Anything, nullptr},
        {"parse_tamberlyx", {{"raw", "http://x"}}, Expect::Error, ""},
        {"resolve_tamberlyx_route",
         {{"raw", "tbx://maestrel"}, {"capabilities", {"maestrel:access"}}},
         Expect::Anything,
         nullptr},
        {"normalize_navigation", {{"input", "example.org"}}, Expect::Anything, nullptr},
        {"set_block_trackers", {{"enabled", true}}, Expect::Ok, nullptr},
        {"save_store", {{"name", "table-test"}, {"data", {{"k", 1}}}}, Expect::Ok, nullptr},
        {"load_store", {{"name", "table-test"}}, Expect::Ok, {{"k", 1}}},
        {"save_tabs", {{"tabs", {{{"id", "t1"}}}}}, Expect::Ok, nullptr},
        {"load_tabs", Json::object(), Expect::Ok, {{{"id", "t1"}}}},
        {"secure_store_token", {{"token", "tok-1"}}, Expect::Ok, nullptr},
        {"secure_get_token", Json::object(), Expect::Ok, "tok-1"},
        {"auth_has_token", Json::object(), Expect::Ok, true},
        {"secure_delete_token", Json::object(), Expect::Ok, nullptr},
        {"auth_has_token", Json::object(), Expect::Ok, false},
        {"create_tab_webview", without_active, Expect::Error,
         "invalid argument `active` for command `create_tab_webview`: missing required argument"},
        {"create_tab_webview", tab("t1", at(base, "/text"), true), Expect::Ok, nullptr},
        {"tab_location", {{"tabId", "t1"}}, Expect::Until, at(base, "/text")},
        {"resize_tab_webview",
         {{"tabId", "t1"}, {"x", 10}, {"y", 120}, {"width", 300}, {"height", 200}},
         Expect::Ok,
         nullptr},
        {"switch_active_tab", {{"activeTabId", "t1"}}, Expect::Ok, nullptr},
        {"set_tab_webviews_suspended",
         {{"suspended", false}, {"activeTabId", "t1"}},
         Expect::Ok,
         nullptr},
        {"eval_tab_webview",
         {{"tabId", "t1"}, {"js", "document.body.replaceChildren(); document.title = 'evaluated'"}},
         Expect::Ok,
         nullptr},
        {"find_in_tab_webview",
         {{"tabId", "t1"}, {"query", "Second"}, {"forward", true}},
         Expect::Ok,
         nullptr},
        // The script above left only the title.
        {"extract_tab_page_text", {{"tabId", "t1"}}, Expect::Ok, "evaluated"},
        {"store_tab_page_text", {{"tabId", "t1"}, {"text", "kept"}}, Expect::Ok, nullptr},
        {"get_tab_page_text", {{"tabId", "t1"}}, Expect::Ok, "kept"},
        {"clear_tab_page_text", {{"tabId", "t1"}}, Expect::Ok, nullptr},
        {"get_tab_page_text", {{"tabId", "t1"}}, Expect::Ok, ""},
        {"navigate_tab_webview",
         {{"tabId", "t1"}, {"url", at(base, "/plain")}},
         Expect::Ok,
         nullptr},
        {"tab_location", {{"tabId", "t1"}}, Expect::Until, at(base, "/plain")},
        {"create_tab_webview", tab("t2", at(base, "/plain"), false), Expect::Ok, nullptr},
        {"sync_tab_webviews", {{"tabIds", {"t1"}}}, Expect::Ok, nullptr},
        {"tab_location", {{"tabId", "t2"}}, Expect::Ok, nullptr},
        {"destroy_tab_webview", {{"tabId", "t1"}}, Expect::Ok, nullptr},
        {"tab_location", {{"tabId", "t1"}}, Expect::Ok, nullptr},
        {"create_tab_webview", tab("t3", at(base, "/plain"), false), Expect::Ok, nullptr},
        {"destroy_all_tab_webviews", Json::object(), Expect::Ok, nullptr},
        {"tab_location", {{"tabId", "t3"}}, Expect::Ok, nullptr},
        {"window_chrome_action",
         {{"action", "Minimize"}},
         Expect::Error,
         "Unknown window action: Minimize"},
        {"window_chrome_action", {{"action", "maximize"}}, Expect::Ok, nullptr},
        {"start_oidc_login",
         {{"authUrl", "https://127.0.0.1/authorize"}, {"redirectUri", "tamberlyx://auth/callback"}},
         Expect::Error,
         "Refusing untrusted OIDC authorization host"},
        {"cancel_oidc_login", Json::object(), Expect::Ok, nullptr},
        {"process_ai_omni_query",
         {{"query", "hi"}, {"queryId", "q1"}},
         Expect::OkWith,
         {{"rawQuery", "hi"}}},
        {"bundled_cli_status", Json::object(), Expect::OkWith, {{"version", "2.1.4"}}},
        {"install_bundled_cli", Json::object(), Expect::Anything, nullptr},
        {"cli_spawn", {{"sidecarPath", "sh"}}, Expect::Ok, nullptr},
        {"cli_write", {{"line", "echo table"}}, Expect::Ok, nullptr},
        {"cli_write_raw", {{"data", "echo raw\n"}}, Expect::Ok, nullptr},
        {"cli_resize", {{"cols", 100}, {"rows", 30}}, Expect::Ok, nullptr},
        {"cli_resize", {{"cols", 0}, {"rows", 30}}, Expect::Error, "Invalid terminal size"},
        {"cli_is_alive", Json::object(), Expect::Ok, true},
        // No update service listens in the test: what counts is that the calls are taken.
        {"update_check", Json::object(), Expect::Anything, nullptr},
        {"update_download_install", Json::object(), Expect::Anything, nullptr},
        // The local publisher answers only its own console; the main window is refused by name.
        {"social_host",
         {{"action", "info"}},
         Expect::Error,
         "Only the packaged social console can use the local publisher."},
        {"social_host", Json::object(), Expect::Error, "missing required argument"},
        {"open_social_console", Json::object(), Expect::Ok, nullptr},
        {"shell.deep_link_current", Json::object(), Expect::Ok, Json::array()},
        {"shell.open_external", {{"uri", "no-such-scheme-here:x"}}, Expect::Error, ""},
        {"shell.window_start_drag", Json::object(), Expect::Error,
         "no primary button press to start a window move from"},
        {"shell.window_toggle_maximize", Json::object(), Expect::Ok, nullptr},
        {"shell.window_minimize", Json::object(), Expect::Ok, nullptr},
    };
}

// The last command of all: it takes the window, and with it the application, down.
constexpr const char* kClosingCommand = "shell.window_close";

// Calls each row in turn, as the chrome calls commands, and answers what each got.
constexpr const char* kRunner = R"JS(
const rows = ROWS;
const deadline = Date.now() + 20000;
while (!(window.__ORLAYA__ && document.readyState === 'complete')) {
  if (Date.now() > deadline) throw new Error('page did not load');
  await new Promise((r) => setTimeout(r, 25));
}
const B = window.__ORLAYA__;
const call = async (row) => { try { return { ok: await B.invoke(row.name, row.args) }; } catch (error) { return { error }; } };
const outcomes = [];
for (const row of rows) {
  let outcome = await call(row);
  const until = Date.now() + 15000;
  while (row.until !== undefined && JSON.stringify(outcome.ok) !== JSON.stringify(row.until) && Date.now() < until) {
    await new Promise((r) => setTimeout(r, 25));
    outcome = await call(row);
  }
  outcomes.push(outcome);
}
return outcomes;
)JS";

// Puts the rows' JSON text in place of the first ROWS in the runner; the dump is a valid
// JavaScript array literal.
std::string replace_rows(std::string script, const Json& rows) {
    script.replace(script.find("ROWS"), 4, rows.dump());
    return script;
}

// Each failed run before the last attempt sends the script again from its own completion, with one
// attempt fewer. With 50, the script runs at most 50 times, and the giver receives the first
// success or the 50th failure. Any failure is retried, not only one from the blank document.
void run_in_page(const std::string& script, MainGiver<Json> giver, int attempts = 50) {
    // The first tries can meet the blank document before the page's own.
    platform::run_script_in_window(platform::kMainWindow, script,
                                   [script, giver, attempts](Result<Json> answer) {
                                       if (!answer && attempts > 1) {
                                           run_in_page(script, giver, attempts - 1);
                                           return;
                                       }
                                       giver.give(std::move(answer));
                                   });
}

// First checks that the table and the registry name the same commands. Then it runs every row in
// the main window's page from a worker thread, ends the application through the last command, and
// judges each outcome.
TEST(CommandTable, EveryRegisteredCommandAnswersByItsNameWithItsArgumentKeys) {
    orlaya::testing::LoopbackServer pages;
    // The page served at / is the main window's document (options.dev_server below). /text gives
    // find_in_tab_webview its Second, and /plain gives a second address to navigate to.
    pages.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>commands</title><body>commands</body>", "text/html");
    });
    pages.routes().Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>First line</p><p>Second line</p>", "text/html");
    });
    pages.routes().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/html");
    });
    pages.start();
    const std::string base = pages.origin();
    const std::vector<Row> rows = table(base);

    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));
    std::set<std::string> named;
    for (const auto& row : rows) {
        named.insert(row.name);
    }
    // The closing command counts as named although no row calls it, since the worker calls it
    // last.
    named.insert(kClosingCommand);
    const auto registered = app->registry.names();
    std::vector<std::string> untested;
    // std::ranges::set_difference needs sorted input, so the registry's names go into a std::set
    // first. untested holds what the registry has and the table lacks; unregistered holds the
    // reverse.
    std::ranges::set_difference(std::set<std::string>(registered.begin(), registered.end()), named,
                                std::back_inserter(untested));
    std::vector<std::string> unregistered;
    std::ranges::set_difference(named, std::set<std::string>(registered.begin(), registered.end()),
                                std::back_inserter(unregistered));
    EXPECT_TRUE(untested.empty()) << "registered but not in the table: " << Json(untested).dump();
    EXPECT_TRUE(unregistered.empty())
        << "in the table but not registered: " << Json(unregistered).dump();

    // Only Until rows carry an until member; the runner calls every other row once.
    Json sent = Json::array();
    for (const auto& row : rows) {
        Json entry = {{"name", row.name}, {"args", row.args}};
        if (row.expect == Expect::Until) {
            entry["until"] = row.value;
        }
        sent.push_back(std::move(entry));
    }
    Result<Json> outcomes = fail("the rows never ran");
    std::promise<void> ended;
    // Set when the main loop ends; the worker waits on it to tell whether the closing command
    // ended the application.
    platform::on_main_loop_end([&ended] { ended.set_value(); });
    std::thread worker;
    // The waits below would block the main loop that the page script needs, so the work runs on a
    // worker thread started from set-up. The thread captures the test's locals by reference and is
    // joined after run_app returns.
    SetupStep drive = [&](App&) -> Result<void> {
        worker = std::thread([&] {
            // The giver goes to the main thread with the script and reaches run_in_page. This
            // thread waits on the answer for up to 240 s, which leaves room for every row and its
            // Until polling.
            auto [answer, giver] = MainAnswer<Json>::make();
            (void)on_main([script = replace_rows(kRunner, sent),
                           giver = std::move(giver)] { run_in_page(script, giver); },
                          deadline_in(60s));
            // If the rows never answer in time, outcomes holds the wait's failure, and the test
            // reports it after run_app.
            outcomes = answer.wait_until(deadline_in(240s));
            // The console the table opened is a window of the application too; with it closed,
            // closing the window the last command is called from ends the application. If it
            // does not, the test ends it and fails below.
            (void)on_main([] { (void)platform::close_window("social-console"); }, deadline_in(60s));
            (void)on_main(
                [] {
                    // Invoked from the page as a row would be. The answer is ignored, since the
                    // window goes away with the call.
                    platform::run_script_in_window(
                        platform::kMainWindow,
                        std::string("window.__ORLAYA__.invoke('") + kClosingCommand + "', {});",
                        [](Result<Json>) {});
                },
                deadline_in(60s));
            // Allows 30 s for the main loop to end; otherwise the test is failed and the
            // application is quit, so run_app still returns.
            if (ended.get_future().wait_for(30s) != std::future_status::ready) {
                ADD_FAILURE() << kClosingCommand << " did not end the application";
                (void)on_main([] { platform::quit_app(); }, deadline_in(60s));
            }
        });
        return {};
    };
    LaunchOptions options;
    // The main window loads the server's / route, the page the runner waits on.
    options.dev_server = base + "/";
    auto config = build_app_config(*app, options, {drive});
    ASSERT_TRUE(config.has_value()) << config.error();
    // A private identity, so a browser that is already running does not take over this launch.
    config->app_id = "com.tamberlyx.OrlayaBrowser.Test.CommandTable";
    char program[] = "command_table_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    // The worker is joined before the locals it uses leave scope; the app and the page server stop
    // only after that.
    worker.join();
    app.reset();
    pages.stop();
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_TRUE(outcomes.has_value()) << outcomes.error();
    // The counts must match before outcomes is indexed by row below.
    ASSERT_EQ(outcomes->size(), rows.size()) << *outcomes;

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Json& got = (*outcomes)[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + row.name + " " + row.args.dump() +
                     " answered " + got.dump());
        // No row may trip over its own argument keys, unless that is what it checks.
        bool about_arguments = row.value.is_string() &&
                               row.value.get<std::string>().find("argument") != std::string::npos;
        if (got.contains("error") && got["error"].is_string() && !about_arguments) {
            EXPECT_EQ(got["error"].get<std::string>().find("argument"), std::string::npos);
        }
        switch (row.expect) {
            case Expect::Ok:
            case Expect::Until:
                // Until rows are judged on their last answer, which must equal the value as for an
                // Ok row.
                EXPECT_EQ(got, (Json{{"ok", row.value}}));
                break;
            case Expect::OkWith:
                // An ASSERT here ends the whole test at the first row that fails it.
                ASSERT_TRUE(got.contains("ok") && got["ok"].is_object());
                for (const auto& [key, value] : row.value.items()) {
                    EXPECT_EQ(got["ok"][key], value) << key;
                }
                break;
            case Expect::Error:
                ASSERT_TRUE(got.contains("error") && got["error"].is_string());
                // A substring match, so an empty expected text matches any error.
                EXPECT_NE(got["error"].get<std::string>().find(row.value.get<std::string>()),
                          std::string::npos);
                break;
            case Expect::Anything:
                // Any answer counts, though the argument check above still applies to an error.
                EXPECT_TRUE(got.contains("ok") || got.contains("error"));
                break;
        }
    }
}

}  // namespace
}  // namespace orlaya
