/*
 * Handles the text of a tab's page: in-page find scripts, pulling the page text out through a
 * script with a deadline, and a per-tab store of page texts. Each store access takes only the
 * page_texts lock. extract_tab_page_text stores only non-empty results. store_tab_page_text keeps
 * at most kPageTextLimit characters, counted as UTF-8 characters rather than bytes.
 */
#include "tabs/tab_page_text.h"

#include "orlaya/utf8.h"
#include "platform.h"
#include "tabs/child_view_scripts.h"
#include "tabs/tab_manager.h"

namespace orlaya {
namespace {

// The search resumes after the inserted text, so a replacement that contains the search text is
// not scanned again. This is what lets "\" become "\\" without looping.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Backslashes are escaped before quotes; the reverse order would double the backslash added in
// front of each quote. For example, it's becomes 'it\'s'. The third argument is the backwards flag
// of window.find, so forward passes false.
std::string find_script(std::string_view query, bool forward) {
    std::string escaped(query);
    replace_all(escaped, "\\", "\\\\");
    replace_all(escaped, "'", "\\'");
    return "window.find('" + escaped + "', false, " + (forward ? "false" : "true") +
           ", true, false, true, false);";
}

// Whole UTF-8 characters are counted, so a limit of 3 on "héllo" keeps "hél", which is 4 bytes.
std::string first_characters(std::string_view text, size_t limit) {
    size_t end = 0;
    for (size_t characters = 0; characters < limit && end < text.size(); ++characters) {
        end += utf8_character_length(text.substr(end));
    }
    return std::string(text.substr(0, end));
}

// When the answer is not a valid JSON string literal, the fallback strips the surrounding quotes
// and undoes only \n and \". Text made only of quotes gives an empty string.
std::string decode_page_text(std::string_view json) {
    if (auto literal = json_string_literal(json)) {
        return *literal;
    }
    size_t begin = json.find_first_not_of('"');
    size_t end = json.find_last_not_of('"');
    std::string text = begin == std::string_view::npos
                           ? std::string()
                           : std::string(json.substr(begin, end - begin + 1));
    replace_all(text, "\\n", "\n");
    replace_all(text, "\\\"", "\"");
    return text;
}

// The script is copied into the work, because the work may run after this call has returned.
Result<void> eval_in_tab(TabManager& tabs, const std::string& tab_id, const std::string& script) {
    return with_tab_view(tabs, tab_id, [script](const std::string& label) {
        return platform::run_script_in_child_view(label, script);
    });
}

Result<std::string> extract_tab_page_text(TabManager& tabs, const std::string& tab_id) {
    auto label = tab_label(tabs, tab_id);
    if (!label) {
        return fail(label.error());
    }
    // The label is looked up first, so an unknown tab fails before any script runs.
    auto answer =
        eval_in_child_view_until(*label, std::string(kPageTextScript), deadline_in(kPageTextWait));
    if (!answer) {
        return fail(answer.error());
    }
    switch (answer->status) {
        case ScriptAnswer::Status::timed_out:
            return fail("timed out waiting on channel");
        case ScriptAnswer::Status::unanswered:
            return fail("channel is empty and sending half is closed");
        case ScriptAnswer::Status::answered:
            break;
    }
    std::string text = decode_page_text(answer->json);
    // An empty result leaves any earlier stored text for the tab in place. The stored text is not
    // cut to kPageTextLimit here.
    if (!text.empty()) {
        auto texts = tabs.page_texts.lock();
        if (!texts) {
            return fail(texts.error());
        }
        (**texts)[tab_id] = text;
    }
    return text;
}

Result<void> store_tab_page_text(TabManager& tabs, const std::string& tab_id,
                                 std::string_view text) {
    std::string kept = first_characters(text, kPageTextLimit);
    auto texts = tabs.page_texts.lock();
    if (!texts) {
        return fail(texts.error());
    }
    (**texts)[tab_id] = std::move(kept);
    return {};
}

// A tab with nothing stored gives an empty string, not an error.
Result<std::string> get_tab_page_text(TabManager& tabs, const std::string& tab_id) {
    auto texts = tabs.page_texts.lock();
    if (!texts) {
        return fail(texts.error());
    }
    auto it = (*texts)->find(tab_id);
    return it == (*texts)->end() ? std::string() : it->second;
}

Result<void> clear_tab_page_text(TabManager& tabs, const std::string& tab_id) {
    auto texts = tabs.page_texts.lock();
    if (!texts) {
        return fail(texts.error());
    }
    (*texts)->erase(tab_id);
    return {};
}

}  // namespace orlaya
