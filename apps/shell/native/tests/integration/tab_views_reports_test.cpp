// What tab views report besides navigations, in the real engine: titles and icons of their pages,
// loads that fail on the network, and the browser's keys pressed while a page has the keyboard.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "commands/main_thread.h"
#include "gtk_state.h"
#include "tab_views_harness.h"
#include "tabs/page_metadata.h"
#include "tabs/tab_navigation.h"
#include "tabs/tab_page_text.h"

// Last: the X11 headers define macros (None, Bool) that the test framework's own names clash with.
#include <gdk/x11/gdkx.h>

namespace orlaya {
namespace {

using harness::PageServer;
using harness::Scenario;
using platform::Json;
using Payload = nlohmann::json;

// A PNG of the given size in one colour, made by the toolkit's own encoder.
std::string png_of(int width, int height) {
    // Four bytes per pixel, all set to 0xff, so the image is one opaque colour; 512x256 needs
    // 524288 bytes.
    std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4, 0xff);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes,
                                                 static_cast<gsize>(width) * 4);
    // The texture holds its own reference to the pixel bytes, so this one can be dropped straight
    // away.
    g_bytes_unref(bytes);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    gsize length = 0;
    // The encoded PNG is copied into a std::string before its bytes are released, so the result
    // outlives them.
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
    std::string out(data, length);
    g_bytes_unref(png);
    return out;
}

// Registers the served pages used by the tests below; each path answers GET with a fixed body.
void add_pages(httplib::Server& server, const std::string&) {
    // Each route's handler owns its own copy of the HTML, moved into the lambda, so the strings
    // built here need not outlive the call.
    auto page = [&server](const std::string& path, std::string html) {
        server.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
    };
    // The title has padding and a tab inside; the test expects it back as "Plain title", trimmed
    // and with the tab turned into one space.
    page("/titled",
         "<html><head><title>  Plain\ttitle  </title><link rel=icon href=/big.png></head>"
         "<body>titled</body></html>");
    // The icon is encoded once, when the route is registered, and the same bytes are served on
    // every request.
    server.Get("/big.png",
               [png = png_of(512, 256)](const httplib::Request&, httplib::Response& res) {
                   res.set_content(png, "image/png");
               });
    // A title of megabytes with control characters, and an icon that is no image.
    page("/absurd",
         "<html><head><link rel=icon href=/broken.png></head><body>absurd<script>"
         "document.title = '\\u0001A' + ' \\n\\t'.repeat(10) + 'x'.repeat(3000000);"
         "</script></body></html>");
    // Declared as a PNG but its body is text, so decoding it as an image cannot succeed; the test
    // expects a null icon for it.
    server.Get("/broken.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("this is not an image", "image/png");
    });
    // The page the refused-connection test starts from; its page text is exactly "home".
    page("/", "<body>home</body>");
    // Takes every key for itself, as far as a page can.
    page("/greedy",
         "<body><input id=field autofocus><script>window.__keys = [];"
         "window.addEventListener('keydown', (e) => { e.preventDefault(); "
         "e.stopImmediatePropagation(); if (e.key.length === 1 || e.key.startsWith('F')) "
         "window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + e.key); }, true);</script></body>");
}

// Keeps the payloads of one event name whose tabId matches; a payload without tabId reads as ""
// and so never matches a named tab.
std::vector<Payload> payloads_for(const Json& events, const std::string& name,
                                  const std::string& tab_id) {
    std::vector<Payload> found;
    for (auto& p : Scenario::payloads(events, name)) {
        if (p.value("tabId", "") == tab_id) {
            found.push_back(p);
        }
    }
    return found;
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png) {
    // A PNG needs 24 bytes to hold its size: an 8-byte signature, the header chunk's 4-byte length
    // and 4-byte type, then 4 bytes each of width and height. Anything shorter gives {0, 0}, which
    // no size check accepts.
    if (png.size() < 24) {
        return {0, 0};
    }
    // Reads four bytes as one big-endian number, the byte order PNG uses.
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    // Width sits at offset 16 and height at offset 20, right after the header chunk's type.
    return {be32(16), be32(20)};
}

std::string decoded_icon(const std::string& address) {
    const std::string prefix = "data:image/png;base64,";
    // Anything but a base64 PNG data address decodes to an empty string, and png_size then reports
    // {0, 0} for it.
    if (!address.starts_with(prefix)) {
        return "";
    }
    gsize length = 0;
    // The decoded buffer is copied into the result and then freed with g_free, as GLib requires.
    guchar* bytes = g_base64_decode(address.c_str() + prefix.size(), &length);
    std::string out(reinterpret_cast<char*>(bytes), length);
    g_free(bytes);
    return out;
}

TEST(TabViews, TitlesAndIconsOfPagesReachTheChromeCleanedAndSmall) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        // Every later step needs this tab, so the scenario stops here when opening it fails.
        if (!s.open_tab("titled", s.base() + "/titled")) {
            return;
        }
        // Waits for the last icon event to carry a value, not just for any icon event, so a null
        // icon reported earlier does not end the wait.
        Json events = s.wait_for_events([](const Json& e) {
            return !payloads_for(e, "orlaya-tab-title", "titled").empty() &&
                   !payloads_for(e, "orlaya-tab-icon", "titled").empty() &&
                   !payloads_for(e, "orlaya-tab-icon", "titled").back()["icon"].is_null();
        });
        auto titles = payloads_for(events, "orlaya-tab-title", "titled");
        s.check(!titles.empty() && titles.back()["title"] == "Plain title",
                "the page's title, cleaned: " + events.dump());
        auto icons = payloads_for(events, "orlaya-tab-icon", "titled");
        // A missing or non-string icon becomes "", so the size check below fails with a message
        // instead of throwing from get.
        std::string icon = icons.empty() || !icons.back()["icon"].is_string()
                               ? ""
                               : icons.back()["icon"].get<std::string>();
        // The expected 32x16 keeps the 2:1 shape of the 512x256 source, with the longer side at
        // 32.
        s.check(png_size(decoded_icon(icon)) == std::pair{32, 16},
                "a 512x256 icon arrives as a 32x16 PNG: " + icon.substr(0, 80));

        if (!s.open_tab("absurd", s.base() + "/absurd")) {
            return;
        }
        const std::string expected = "A " + std::string(kTitleLimit - 2, 'x');
        Json absurd = s.wait_for_events([&](const Json& e) {
            auto t = payloads_for(e, "orlaya-tab-title", "absurd");
            // The wait ends only when the last title equals the cut one, so an earlier title event
            // for this tab cannot end it.
            return !t.empty() && t.back()["title"] == expected;
        });
        auto absurd_titles = payloads_for(absurd, "orlaya-tab-title", "absurd");
        s.check(!absurd_titles.empty() && absurd_titles.back()["title"] == expected,
                "a title of megabytes arrives cut to its first characters");
        // Every icon event for this tab must be null; if none arrived, nothing is checked here.
        for (const auto& p : payloads_for(absurd, "orlaya-tab-icon", "absurd")) {
            s.check(p["icon"].is_null(), "a broken icon arrives as none: " + p.dump());
        }
    });
}

// A loopback port that nothing listens on: bound, read and closed again.
int closed_port() {
    // The address is value-initialised, so its port is 0 and bind lets the kernel pick a free one;
    // getsockname then reads which port that was.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket is closed without ever listening, so a connection to the port is refused.
    close(fd);
    return ntohs(address.sin_port);
}

TEST(TabViews, ARefusedConnectionIsReportedAndTheTabStaysOnItsPage) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        const std::string home = s.base() + "/";
        if (!s.open_tab("t", home)) {
            return;
        }
        const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
        s.check(navigate_tab_webview(s.app().tabs, "t", refused).has_value(), "navigate");
        Json events = s.wait_for_events(
            [](const Json& e) { return !payloads_for(e, "orlaya-tab-load-failed", "t").empty(); });
        auto failures = payloads_for(events, "orlaya-tab-load-failed", "t");
        // Exactly one failure is expected; a second report for the same load fails this check.
        s.check(failures.size() == 1, "one failure reported: " + events.dump());
        if (!failures.empty()) {
            const auto& f = failures[0];
            s.check(f["url"] == refused && f["reason"] == "refused" && f["message"].is_string() &&
                        !f["message"].get<std::string>().empty(),
                    "the failure names the address and the reason: " + f.dump());
        }
        // Once the engine is done with the load, the tab still reads as its earlier page, and
        // the failed address was never reported as navigated to.
        s.wait_until_at("t", home);
        s.check(s.location("t") == home, "the tab stays at " + home + ", at " + s.location("t"));
        for (const auto& p : payloads_for(s.seen(), "orlaya-tab-navigated", "t")) {
            s.check(p["url"] == home, "only the earlier page is reported: " + p.dump());
        }
        // The page text is read from the live view, so "home" shows that the earlier page is still
        // displayed, not just still recorded.
        auto text = extract_tab_page_text(s.app().tabs, "t");
        s.check(text && *text == "home", "the page still shows: " + (text ? *text : text.error()));
    });
}

// Upper bound for each hand-off to the main thread in this file.
constexpr auto kMainWait = std::chrono::seconds(30);

// What `fn` answers on the main thread; a hand-off that failed fails the test.
template <class F>
auto main_value(F fn) {
    using Value = std::invoke_result_t<F&>;
    // A failed hand-off is recorded as a test failure but does not stop the test. The caller then
    // gets a value-initialised result: 0 for the window id, false for focus.
    auto answer = on_main(std::move(fn), deadline_in(kMainWait));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    // Callables that return nothing, such as a bare focus grab, skip the return, since Value{}
    // cannot be built for void.
    if constexpr (!std::is_void_v<Value>) {
        return answer.value_or(Value{});
    }
}

WebKitWebView* chrome_view() {
    // at() throws if the main window is not registered.
    return platform::gtk::state().windows.at(platform::kMainWindow).view;
}

// Keyboard focus to a tab's view, and the X server's input focus to the window.
void focus_tab(const std::string& tab_id) {
    // GTK widgets are touched only inside the main-thread hand-off. It gives the tab's view the
    // keyboard and returns the X id of the main window.
    unsigned long window = main_value([label = webview_label(tab_id)] {
        auto& state = platform::gtk::state();
        gtk_widget_grab_focus(GTK_WIDGET(state.child_views.at(label)->view));
        GtkWindow* main = state.windows.at(platform::kMainWindow).window;
        return static_cast<unsigned long>(
            gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(main))));
    });
    // --sync makes xdotool wait until the window really has input focus, so the keys sent next
    // reach it.
    std::string command = "xdotool windowfocus --sync " + std::to_string(window);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

void press(const std::string& keys) {
    // Keys go to xdotool as written, for example "ctrl+shift+t", with 20 ms between keystrokes.
    std::string command = "xdotool key --delay 20 " + keys;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

bool chrome_has_focus() {
    return main_value([] {
        GtkWindow* main = platform::gtk::state().windows.at(platform::kMainWindow).window;
        GtkWidget* focus = gtk_window_get_focus(main);
        GtkWidget* chrome = GTK_WIDGET(chrome_view());
        // True when the focused widget is the chrome view itself or lies inside it.
        return focus != nullptr && (focus == chrome || gtk_widget_is_ancestor(focus, chrome));
    });
}

std::vector<Payload> shortcuts(const Json& events) {
    return Scenario::payloads(events, "orlaya-shortcut");
}

Json page_value(const std::string& tab_id, const std::string& expression) {
    // The answer arrives later, from the script's callback on the main thread, and this thread
    // waits on pending for it.
    auto [pending, giver] = MainAnswer<std::string>::make();
    platform::post_main([tab_id, expression, giver = std::move(giver)] {
        auto started = platform::eval_in_child_view(
            webview_label(tab_id), expression, [giver](Result<std::string> r) { giver.give(r); });
        // If the script could not be started, the error is given at once, so the waiter does not
        // sit until the deadline.
        if (!started) {
            giver.give(fail(started.error()));
        }
    });
    auto answer = pending.wait_until(deadline_in(kMainWait));
    // An error comes back as a JSON string of its message, which is not an array, so the polling
    // below keeps trying.
    return answer ? Json::parse(*answer, nullptr, false) : Json(answer.error());
}

TEST(TabViews, BrowserKeysWorkWhileAGreedyPageHasTheKeyboardAndOtherKeysReachIt) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        if (!s.open_tab("greedy", s.base() + "/greedy", true,
                        {.x = 0, .y = 100, .width = 600, .height = 400})) {
            return;
        }
        // Records single-character keys seen by the chrome page, so the last step can tell whether
        // ctrl+r reached it.
        s.run_in_chrome(
            "window.__chromeKeys = []; window.addEventListener('keydown', (e) => { "
            "if (e.key.length === 1) window.__chromeKeys.push((e.ctrlKey ? 'ctrl+' : '') + e.key); "
            "}); return true;");

        focus_tab("greedy");
        press("ctrl+t");
        Json events = s.wait_for_events([](const Json& e) { return !shortcuts(e).empty(); });
        // Exactly one new-tab event is expected; a repeated or different action fails the
        // comparison.
        s.check(shortcuts(events) == std::vector<Payload>{{{"action", "new-tab"}}},
                "Ctrl+T in the page asks the chrome for a tab: " + events.dump());
        s.check(chrome_has_focus(), "the chrome has the keyboard after Ctrl+T");

        // Every other browser key, each pressed with the page focused again.
        const std::pair<const char*, const char*> keys[] = {
            {"ctrl+w", "close-tab"},       {"ctrl+shift+t", "reopen-closed-tab"},
            {"ctrl+r", "reload"},          {"ctrl+f", "find"},
            {"ctrl+shift+a", "assistant"}, {"ctrl+l", "focus-address"},
            {"F12", "devtools"},
        };
        // Starts with the new-tab event already seen, and grows by one per key, to 8 entries.
        std::vector<Payload> expected{{{"action", "new-tab"}}};
        for (const auto& [key, action] : keys) {
            focus_tab("greedy");
            press(key);
            expected.push_back({{"action", action}});
            // Waits for at least as many events as expected, then compares the whole list, so an
            // extra or out-of-order event fails.
            size_t want = expected.size();
            events =
                s.wait_for_events([want](const Json& e) { return shortcuts(e).size() >= want; });
            s.check(shortcuts(events) == expected,
                    std::string(key) + " gives " + action + ": " + Json(shortcuts(events)).dump());
            // The address field and the find bar take what is typed next; other keys leave the
            // keyboard with the page.
            bool typing_next =
                std::string(action) == "focus-address" || std::string(action) == "find";
            // Only focus-address and find move the keyboard to the chrome; after the others the
            // page keeps it.
            s.check(chrome_has_focus() == typing_next, std::string("after ") + key +
                                                           " the keyboard is with the " +
                                                           (typing_next ? "chrome" : "page"));
        }

        // An ordinary key still reaches the page, which never saw the browser's keys.
        focus_tab("greedy");
        // The greedy page records ctrl+letter and F keys too, so a leaked browser key would show
        // up beside "a", for example as "ctrl+w" or "F12".
        press("a");
        Json seen_by_page;
        s.wait_until([&] {
            seen_by_page = page_value("greedy", "window.__keys");
            return seen_by_page.is_array() && !seen_by_page.empty();
        });
        s.check(seen_by_page == Json::array({"a"}),
                "the page got only its own key: " + seen_by_page.dump());

        // With the chrome focused the key is the chrome page's own, and no event is sent for it.
        main_value([] { gtk_widget_grab_focus(GTK_WIDGET(chrome_view())); });
        press("ctrl+r");
        Json chrome_keys;
        s.wait_until([&] {
            chrome_keys = s.run_in_chrome("return window.__chromeKeys;");
            return chrome_keys.is_array() && !chrome_keys.empty();
        });
        s.check(chrome_keys == Json::array({"ctrl+r"}),
                "the chrome page got the key itself: " + chrome_keys.dump());
        // The shortcut count must still be 8; an event for this ctrl+r would make it 9.
        s.check(shortcuts(s.seen()).size() == expected.size(),
                "no event for a key the chrome page got: " + s.seen().dump());
    });
}

}  // namespace
}  // namespace orlaya
