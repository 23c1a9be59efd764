/*
 * Keeps each tab's child web view in step with what the chrome asks for, and registers the
 * commands that do it. TabManager holds three locked tables shared by all of them: `labels` (tab
 * id to view label), `urls` (tab id to the address text last requested) and `loading` (tab ids).
 * Each function reads or updates those tables on the calling thread, releasing each lock before
 * the next step. It then does the view work in a single main-thread hop through in_one_hop.
 * Creating records the address before the view exists and the label only once the view is placed.
 * Destroying clears the tables first and closes the view last.
 */
#include "tabs/tab_manager.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "commands/main_thread.h"
#include "platform.h"
#include "tabs/tab_navigation.h"
#include "tabs/tab_page_text.h"

namespace orlaya {
namespace {

using platform::kMainWindow;

// Every step of these commands runs on the main thread in one hop: the views live there, and a
// lock taken there is never held while anyone waits for that thread. Each hop owns what it uses
// besides the managed state, since it may still run after its caller stopped waiting.
template <class F>
auto in_one_hop(F fn) {
    // The deadline is taken as kMainThreadWait from the moment of the call, so every command here
    // gives up waiting after the same span.
    return on_main(std::move(fn), deadline_in(kMainThreadWait));
}

// The numbers are written in their shortest form: a y of 12.5 reads "y=12.5", not "y=12.500000".
std::string refusing_message(double y) {
    return "Refusing webview at y=" + shortest_number(y) + " — must be below browser chrome (min " +
           shortest_number(kMinimumTop) + ")";
}

// Steps run in order and stop at the first failure, leaving earlier steps applied. Width and
// height are clamped to at least 1, so a width of 0 becomes 1.
Result<void> show_webview_at(const std::string& label, const TabPlacement& p) {
    if (auto moved = platform::set_child_view_position(label, p.x, p.y); !moved) {
        return moved;
    }
    auto sized =
        platform::set_child_view_size(label, std::max(p.width, 1.0), std::max(p.height, 1.0));
    if (!sized) {
        return sized;
    }
    return platform::show_child_view(label);
}

// Inactive tabs are parked off-screen at 1×1 and hidden, rather than only hidden where they are.
Result<void> place(const std::string& label, const TabPlacement& p) {
    return p.active ? show_webview_at(label, p) : park_webview(label);
}

// Uses the same clamping as show_webview_at, so the comparisons in create_changes_nothing and
// resize_tab_webview match what was actually set. A height of -5 gives 1.
platform::Rect requested_rect(const TabPlacement& p) {
    return {p.x, p.y, std::max(p.width, 1.0), std::max(p.height, 1.0)};
}

// A repeated create that would neither navigate nor move, resize, show or hide the view. Layout
// passes re-send every tab's rectangle on each change of the window; when nothing would change,
// the trip to the main thread (most of a call's cost) is skipped. Any doubt, a lock failure
// included, sends the call down the full path, which reports it.
bool create_changes_nothing(TabManager& tabs, const TabPlacement& p) {
    // A failed lock leaves `label` empty, which sends the call down the full path.
    std::optional<std::string> label;
    if (auto labels = tabs.labels.lock()) {
        if (auto it = (*labels)->find(p.tab_id); it != (*labels)->end()) {
            label = it->second;
        }
    }
    if (!label) {
        return false;
    }
    // The parked form is exactly what park_webview sets: kParkX, kParkY, 1×1, not shown.
    platform::ChildViewPlacement wanted =
        p.active ? platform::ChildViewPlacement{requested_rect(p), true}
                 : platform::ChildViewPlacement{{kParkX, kParkY, 1, 1}, false};
    // A view that reports no placement compares unequal, so it also takes the full path.
    if (platform::child_view_placement(*label) != wanted) {
        return false;
    }
    auto urls = tabs.urls.lock();
    if (!urls) {
        return false;
    }
    auto it = (*urls)->find(p.tab_id);
    // Compared as raw text. A different spelling of the same address takes the full path, where
    // update_existing compares parsed forms instead.
    return it != (*urls)->end() && it->second == p.url;
}

// Steps 4 to 7 of a repeated create: navigate only when the requested text really changed and
// its parsed form is not where the view already is.
Result<void> update_existing(TabManager& tabs, const std::string& label, const TabPlacement& p,
                             const url::Url& parsed) {
    // The lock is held only for the lookup, and is released before any platform call.
    bool same_text = false;
    {
        auto urls = tabs.urls.lock();
        if (!urls) {
            return fail(urls.error());
        }
        auto it = (*urls)->find(p.tab_id);
        same_text = it != (*urls)->end() && it->second == p.url;
    }
    if (!same_text) {
        // The view's current address is reparsed, so both sides are compared in the same
        // normalised form. If "example.com" was stored but the view already shows what the new
        // text parses to, no navigation happens; only `urls` is updated.
        auto current = platform::child_view_uri(label);
        std::optional<std::string> current_text;
        if (current) {
            if (auto reparsed = url::parse(*current)) {
                current_text = std::string(reparsed->href());
            }
        }
        if (!current_text || *current_text != parsed.href()) {
            {
                // Marked before navigating, so from here on tab_location answers nothing for this
                // tab instead of a stale address.
                auto loading = tabs.loading.lock();
                if (!loading) {
                    return fail(loading.error());
                }
                (*loading)->insert(p.tab_id);
            }
            if (auto went = platform::navigate_child_view(label, std::string(parsed.href()));
                !went) {
                // On failure `urls` keeps the old text, so the next repeated create with this
                // address tries again.
                return went;
            }
        }
        // The new text is recorded even when no navigation was needed, so the next identical
        // create sees same_text and skips the reparse.
        auto urls = tabs.urls.lock();
        if (!urls) {
            return fail(urls.error());
        }
        (**urls)[p.tab_id] = p.url;
    }
    // Placement is applied on every repeated create, whether or not the address changed.
    return place(label, p);
}

Result<void> create_on_main(TabManager& tabs, AuthState& auth, const TabPlacement& p,
                            const std::string& label, const url::Url& parsed) {
    std::optional<std::string> existing;
    {
        auto labels = tabs.labels.lock();
        if (!labels) {
            return fail(labels.error());
        }
        auto it = (*labels)->find(p.tab_id);
        if (it != (*labels)->end()) {
            existing = it->second;
        }
    }
    // A label whose view has gone falls through and is created afresh under the label derived from
    // the tab id.
    if (existing && platform::child_view_exists(*existing)) {
        return update_existing(tabs, *existing, p, parsed);
    }
    if (!platform::window_exists(kMainWindow)) {
        return fail("Main window not found");
    }
    {
        // The address is recorded before the view is created.
        auto urls = tabs.urls.lock();
        if (!urls) {
            return fail(urls.error());
        }
        (**urls)[p.tab_id] = p.url;
    }
    platform::ChildViewConfig config{
        .label = label,
        .url = std::string(parsed.href()),
        .rect = requested_rect(p),
        .handlers = tab_view_handlers(tabs, auth, p.tab_id),
    };
    if (auto created = platform::create_child_view(kMainWindow, std::move(config)); !created) {
        return created;
    }
    if (auto placed = place(label, p); !placed) {
        // Nothing could reach an unrecorded view again, so it does not stay behind.
        (void)platform::close_child_view(label);
        return placed;
    }
    // The label is recorded only after creating and placing both succeeded. Every label in the
    // table therefore names a view that was placed at least once.
    auto labels = tabs.labels.lock();
    if (!labels) {
        return fail(labels.error());
    }
    (**labels)[p.tab_id] = label;
    return {};
}

// Ids are copied out, and the lock is released before anything is destroyed, because
// destroy_tab_entry takes the same table's lock.
template <class Table>
Result<std::vector<std::string>> tab_ids_where(Table& table, auto&& keep) {
    auto labels = table.lock();
    if (!labels) {
        return fail(labels.error());
    }
    std::vector<std::string> ids;
    for (const auto& [id, label] : **labels) {
        if (keep(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Stops at the first failure; ids already handled stay destroyed, and later ones are left as they
// are.
Result<void> destroy_each(TabManager& tabs, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        if (auto gone = destroy_tab_entry(tabs, id); !gone) {
            return gone;
        }
    }
    return {};
}

}  // namespace

// This triple (park spot, 1×1, hidden) is what create_changes_nothing expects an inactive view to
// report.
Result<void> park_webview(const std::string& label) {
    if (auto moved = platform::set_child_view_position(label, kParkX, kParkY); !moved) {
        return moved;
    }
    if (auto sized = platform::set_child_view_size(label, 1, 1); !sized) {
        return sized;
    }
    return platform::hide_child_view(label);
}

// ASCII letters, digits and "-" are kept; any other byte becomes "_". Each UTF-8 character becomes
// a single "_" because its continuation bytes are skipped. So "ab.c" gives "tab_ab_c", "é" (two
// bytes) gives "tab__", and an empty id gives "tab_".
std::string webview_label(std::string_view tab_id) {
    std::string label = "tab_";
    label.reserve(label.size() + tab_id.size());
    for (char c : tab_id) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) {
            continue;  // the rest of a character already replaced
        }
        bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || byte == '-';
        label.push_back(kept ? c : '_');
    }
    return label;
}

std::string shortest_number(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) {
        return "NaN";
    }
    return std::string(buffer, end);
}

std::string missing_view_message(std::string_view label) {
    return "Webview '" + std::string(label) + "' not found";
}

// A lock failure returns the lock's own error, not the not-found text. tab_location tells the two
// apart by comparing with kPoisonedLock.
Result<std::string> tab_label(TabManager& tabs, const std::string& tab_id) {
    auto labels = tabs.labels.lock();
    if (!labels) {
        return fail(labels.error());
    }
    auto it = (*labels)->find(tab_id);
    if (it == (*labels)->end()) {
        return fail("Tab webview not found: " + tab_id);
    }
    return it->second;
}

// The label is resolved on the calling thread. The view may close before the hop runs, so its
// existence is checked again on the main thread before `work` sees it.
Result<void> with_tab_view(TabManager& tabs, const std::string& tab_id,
                           std::function<Result<void>(const std::string&)> work) {
    auto label = tab_label(tabs, tab_id);
    if (!label) {
        return fail(label.error());
    }
    return in_one_hop([label = *label, work = std::move(work)]() -> Result<void> {
        if (!platform::child_view_exists(label)) {
            return fail(missing_view_message(label));
        }
        return work(label);
    });
}

// Order: the position check, then the label, then the address parse, all before any table or view
// is touched. Only after that come the no-change shortcut and the hop. `p` and `label` are copied
// into the hop; `tabs` and `auth` are captured by reference.
Result<void> create_tab_webview(TabManager& tabs, AuthState& auth, const TabPlacement& p) {
    if (p.y < kMinimumTop) {
        return fail(refusing_message(p.y));
    }
    std::string label = webview_label(p.tab_id);
    auto parsed = parse_external_url(p.url);
    if (!parsed) {
        return fail(parsed.error());
    }
    if (create_changes_nothing(tabs, p)) {
        return {};
    }
    return in_one_hop([&tabs, &auth, p, label, parsed = std::move(*parsed)] {
        return create_on_main(tabs, auth, p, label, parsed);
    });
}

// Only moves and resizes; whether the view is shown or hidden is left as it is. Unlike create, it
// fails when the tab has no recorded label.
Result<void> resize_tab_webview(TabManager& tabs, const TabPlacement& p) {
    if (p.y < kMinimumTop) {
        return fail(refusing_message(p.y));
    }
    auto label = tab_label(tabs, p.tab_id);
    if (!label) {
        return fail(label.error());
    }
    // Unchanged rectangles, re-sent by layout passes, need no trip to the main thread.
    if (auto placed = platform::child_view_placement(*label);
        placed && placed->rect == requested_rect(p)) {
        return {};
    }
    return in_one_hop([label = *label, rect = requested_rect(p)]() -> Result<void> {
        if (!platform::child_view_exists(label)) {
            return fail(missing_view_message(label));
        }
        if (auto moved = platform::set_child_view_position(label, rect.x, rect.y); !moved) {
            return moved;
        }
        return platform::set_child_view_size(label, rect.width, rect.height);
    });
}

// The pairs are copied out of the lock so the hop owns them. With no `active` every view is
// parked. Views that no longer exist are skipped. The first failure stops the loop, leaving the
// remaining views untouched.
Result<void> show_active_park_others(TabManager& tabs, const std::optional<std::string>& active) {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        auto labels = tabs.labels.lock();
        if (!labels) {
            return fail(labels.error());
        }
        pairs.assign((*labels)->begin(), (*labels)->end());
    }
    return in_one_hop([pairs = std::move(pairs), active]() -> Result<void> {
        for (const auto& [id, label] : pairs) {
            if (!platform::child_view_exists(label)) {
                continue;
            }
            auto done =
                (!active || *active != id) ? park_webview(label) : platform::show_child_view(label);
            if (!done) {
                return done;
            }
        }
        return {};
    });
}

// Table entries go first, so a failure to close the view still leaves the tab forgotten. A tab
// with no label, or a view already gone, counts as success, so destroying twice succeeds.
Result<void> destroy_tab_entry(TabManager& tabs, const std::string& tab_id) {
    {
        auto urls = tabs.urls.lock();
        if (!urls) {
            return fail(urls.error());
        }
        (*urls)->erase(tab_id);
    }
    {
        auto loading = tabs.loading.lock();
        if (!loading) {
            return fail(loading.error());
        }
        (*loading)->erase(tab_id);
    }
    std::optional<std::string> label;
    {
        auto labels = tabs.labels.lock();
        if (!labels) {
            return fail(labels.error());
        }
        auto it = (*labels)->find(tab_id);
        if (it != (*labels)->end()) {
            label = std::move(it->second);
            (*labels)->erase(it);
        }
    }
    if (!label) {
        return {};
    }
    return in_one_hop([label = std::move(*label)]() -> Result<void> {
        if (!platform::child_view_exists(label)) {
            return {};
        }
        return platform::close_child_view(label);
    });
}

// Destroys every recorded tab, one at a time, stopping at the first failure.
Result<void> destroy_all_tab_webviews(TabManager& tabs) {
    auto ids = tab_ids_where(tabs.labels, [](const std::string&) { return true; });
    if (!ids) {
        return fail(ids.error());
    }
    return destroy_each(tabs, *ids);
}

// With keep ["a", "b"] and views for "a" and "c", only "c" is destroyed. Kept ids that have no
// view are ignored.
Result<void> sync_tab_webviews(TabManager& tabs, const std::vector<std::string>& keep) {
    std::set<std::string, std::less<>> kept(keep.begin(), keep.end());
    auto ids =
        tab_ids_where(tabs.labels, [&](const std::string& id) { return !kept.contains(id); });
    if (!ids) {
        return fail(ids.error());
    }
    return destroy_each(tabs, *ids);
}

// Answers nothing while the tab is marked loading, and nothing for an unknown tab. Only a poisoned
// lock is reported as an error.
Result<std::optional<std::string>> tab_location(TabManager& tabs, const std::string& tab_id) {
    {
        auto loading = tabs.loading.lock();
        if (!loading) {
            return fail(loading.error());
        }
        if ((*loading)->contains(tab_id)) {
            return std::optional<std::string>{};
        }
    }
    auto label = tab_label(tabs, tab_id);
    if (!label) {
        if (label.error() == kPoisonedLock) {
            return fail(label.error());
        }
        return std::optional<std::string>{};
    }
    // The address is returned in parsed, normalised form. If it does not parse, the view's raw
    // text is returned unchanged.
    return in_one_hop([label = std::move(*label)]() -> std::optional<std::string> {
        if (!platform::child_view_exists(label)) {
            return std::nullopt;
        }
        auto uri = platform::child_view_uri(label);
        if (!uri) {
            return std::nullopt;
        }
        auto parsed = url::parse(*uri);
        return parsed ? std::optional<std::string>(std::string(parsed->href())) : *uri;
    });
}

namespace {

// Adapts a body with no value into a handler whose success is JSON null.
Handler returning_null(std::function<Result<void>(const Args&)> body) {
    return [body = std::move(body)](const CallContext&, const Args& args) -> Result<Json> {
        auto done = body(args);
        if (!done) {
            return fail(done.error());
        }
        return Json(nullptr);
    };
}

// Shared by create and resize. Resize declares neither `url` nor `active`, so for it `active` is
// false and `url` is never read afterwards.
Result<TabPlacement> placement(const Args& args) {
    auto tab_id = args.text("tabId");
    // Only creating declares the address and whether the tab is active.
    auto url = args.has("url") ? args.text("url") : Result<std::string>();
    auto active = args.has("active") ? args.boolean("active") : Result<bool>(false);
    auto x = args.number("x");
    auto y = args.number("y");
    auto width = args.number("width");
    auto height = args.number("height");
    if (auto failed = first_failure(tab_id, url, active, x, y, width, height)) {
        return fail(*failed);
    }
    return TabPlacement{
        .tab_id = std::move(*tab_id),
        .url = std::move(*url),
        .x = *x,
        .y = *y,
        .width = *width,
        .height = *height,
        .active = *active,
    };
}

// A command whose only argument is the tab id.
Handler for_tab(std::function<Result<Json>(const std::string& tab_id)> body) {
    // A missing or non-text tabId fails before `body` runs.
    return [body = std::move(body)](const CallContext&, const Args& args) {
        auto tab_id = args.text("tabId");
        if (!tab_id) {
            return Result<Json>(fail(tab_id.error()));
        }
        return body(*tab_id);
    };
}

Result<Json> null_when_done(const Result<void>& done) {
    if (!done) {
        return fail(done.error());
    }
    return Json(nullptr);
}

}  // namespace

// The handlers keep raw pointers to `tabs` and `auth`, so both must outlive the registry's use of
// these commands.
Result<void> register_tab_commands(CommandRegistry& registry, TabManager& tabs, AuthState& auth) {
    TabManager* t = &tabs;
    AuthState* a = &auth;
    const ArgSpec tab{"tabId", ArgType::Text};
    const std::vector<ArgSpec> rect{{"x", ArgType::Number},
                                    {"y", ArgType::Number},
                                    {"width", ArgType::Number},
                                    {"height", ArgType::Number}};
    // Appends `tail` to a copy of `head`: {tab, url} with the rectangle gives tabId, url, x, y,
    // width, height.
    auto with = [](std::vector<ArgSpec> head, const std::vector<ArgSpec>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<CommandSpec> specs;
    specs.push_back({"create_tab_webview", Mode::Async,
                     with(with({tab, {"url", ArgType::Text}}, rect), {{"active", ArgType::Bool}}),
                     returning_null([t, a](const Args& args) -> Result<void> {
                         auto p = placement(args);
                         if (!p) {
                             return fail(p.error());
                         }
                         return create_tab_webview(*t, *a, *p);
                     })});
    specs.push_back({"resize_tab_webview", Mode::Async, with({tab}, rect),
                     returning_null([t](const Args& args) -> Result<void> {
                         auto p = placement(args);
                         if (!p) {
                             return fail(p.error());
                         }
                         return resize_tab_webview(*t, *p);
                     })});
    // An absent activeTabId parks every view.
    specs.push_back({"switch_active_tab",
                     Mode::Async,
                     {{"activeTabId", ArgType::Text, Presence::Optional}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto active = args.optional_text("activeTabId");
                         if (!active) {
                             return fail(active.error());
                         }
                         return show_active_park_others(*t, *active);
                     })});
    specs.push_back(
        {"set_tab_webviews_suspended",
         Mode::Async,
         {{"suspended", ArgType::Bool}, {"activeTabId", ArgType::Text, Presence::Optional}},
         returning_null([t](const Args& args) -> Result<void> {
             auto suspended = args.boolean("suspended");
             auto active = args.optional_text("activeTabId");
             if (auto failed = first_failure(suspended, active)) {
                 return fail(*failed);
             }
             // Suspended: every view parked, so the chrome's overlays are uncovered.
             return show_active_park_others(*t, *suspended ? std::nullopt : *active);
         })});
    specs.push_back({"sync_tab_webviews",
                     Mode::Async,
                     {{"tabIds", ArgType::TextList}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto keep = args.text_list("tabIds");
                         if (!keep) {
                             return fail(keep.error());
                         }
                         return sync_tab_webviews(*t, *keep);
                     })});
    specs.push_back({"destroy_tab_webview", Mode::Async, {tab}, for_tab([t](const std::string& id) {
                         return null_when_done(destroy_tab_entry(*t, id));
                     })});
    specs.push_back({"destroy_all_tab_webviews", Mode::Async, {}, returning_null([t](const Args&) {
                         return destroy_all_tab_webviews(*t);
                     })});
    // Sync; answers null when no address is known, including while the tab is loading.
    specs.push_back(
        {"tab_location", Mode::Sync, {tab}, for_tab([t](const std::string& id) -> Result<Json> {
             auto where = tab_location(*t, id);
             if (!where) {
                 return fail(where.error());
             }
             return *where ? Json(**where) : Json(nullptr);
         })});
    specs.push_back({"navigate_tab_webview",
                     Mode::Async,
                     {tab, {"url", ArgType::Text}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto id = args.text("tabId");
                         auto url = args.text("url");
                         if (auto failed = first_failure(id, url)) {
                             return fail(*failed);
                         }
                         return navigate_tab_webview(*t, *id, *url);
                     })});
    specs.push_back({"eval_tab_webview",
                     Mode::Async,
                     {tab, {"js", ArgType::Text}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto id = args.text("tabId");
                         auto js = args.text("js");
                         if (auto failed = first_failure(id, js)) {
                             return fail(*failed);
                         }
                         return eval_in_tab(*t, *id, *js);
                     })});
    specs.push_back({"find_in_tab_webview",
                     Mode::Async,
                     {tab, {"query", ArgType::Text}, {"forward", ArgType::Bool}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto id = args.text("tabId");
                         auto query = args.text("query");
                         auto forward = args.boolean("forward");
                         if (auto failed = first_failure(id, query, forward)) {
                             return fail(*failed);
                         }
                         return eval_in_tab(*t, *id, find_script(*query, *forward));
                     })});
    specs.push_back({"extract_tab_page_text",
                     Mode::Async,
                     {tab},
                     for_tab([t](const std::string& id) -> Result<Json> {
                         auto text = extract_tab_page_text(*t, id);
                         if (!text) {
                             return fail(text.error());
                         }
                         return Json(*text);
                     })});
    specs.push_back({"store_tab_page_text",
                     Mode::Sync,
                     {tab, {"text", ArgType::Text}},
                     returning_null([t](const Args& args) -> Result<void> {
                         auto id = args.text("tabId");
                         auto text = args.text("text");
                         if (auto failed = first_failure(id, text)) {
                             return fail(*failed);
                         }
                         return store_tab_page_text(*t, *id, *text);
                     })});
    specs.push_back({"get_tab_page_text",
                     Mode::Sync,
                     {tab},
                     for_tab([t](const std::string& id) -> Result<Json> {
                         auto text = get_tab_page_text(*t, id);
                         if (!text) {
                             return fail(text.error());
                         }
                         return Json(*text);
                     })});
    specs.push_back({"clear_tab_page_text", Mode::Sync, {tab}, for_tab([t](const std::string& id) {
                         return null_when_done(clear_tab_page_text(*t, id));
                     })});
    // Specs are added one by one. On a failure, the ones before it stay registered and the rest
    // are not added.
    for (auto& spec : specs) {
        if (auto added = registry.add(std::move(spec)); !added) {
            return added;
        }
    }
    return {};
}

}  // namespace orlaya
