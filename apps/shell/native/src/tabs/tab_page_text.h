#pragma once

// Scripts in tab pages: running one, the find bar's search and reading a page's visible text,
// with a small per-tab store of that text.

#include <chrono>
#include <string>
#include <string_view>

#include "orlaya/result.h"

namespace orlaya {

struct TabManager;

inline constexpr size_t kPageTextLimit = 15000;
inline constexpr std::chrono::seconds kPageTextWait{3};

inline constexpr std::string_view kPageTextScript =
    "(function() {\n"
    "  try {\n"
    "    return ((document.body && document.body.innerText) || document.title || '').slice(0, "
    "15000);\n"
    "  } catch (e) { return ''; }\n"
    "})()";

// The page's find call for `query`, searching backwards unless `forward`.
[[nodiscard]] std::string find_script(std::string_view query, bool forward);

// The first `limit` Unicode characters of UTF-8 `text`.
[[nodiscard]] std::string first_characters(std::string_view text, size_t limit);

// The text of a script's JSON answer: a JSON string, or the raw text with its quotes and
// escapes undone as far as that goes.
[[nodiscard]] std::string decode_page_text(std::string_view json);

[[nodiscard]] Result<void> eval_in_tab(TabManager& tabs, const std::string& tab_id,
                                       const std::string& script);
// Waits up to three seconds for the page; call it from a pool worker, never the main thread.
[[nodiscard]] Result<std::string> extract_tab_page_text(TabManager& tabs,
                                                        const std::string& tab_id);
[[nodiscard]] Result<void> store_tab_page_text(TabManager& tabs, const std::string& tab_id,
                                               std::string_view text);
[[nodiscard]] Result<std::string> get_tab_page_text(TabManager& tabs, const std::string& tab_id);
[[nodiscard]] Result<void> clear_tab_page_text(TabManager& tabs, const std::string& tab_id);

}  // namespace orlaya
