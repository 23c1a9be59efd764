#pragma once

// What a tab's page says about itself, made fit for the tab strip: its title as clean, bounded
// text and its icon as a small image address. Pages control both, so neither is trusted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlaya {

inline constexpr std::size_t kTitleLimit = 300;            // characters
inline constexpr std::size_t kIconLimitBytes = 16 * 1024;  // of the PNG, before encoding

// The title with control and bidirectional formatting characters removed, every run of white
// space made one space, trimmed, and cut to kTitleLimit characters between whole characters.
// Bytes that are not UTF-8 become U+FFFD. Reads no further than it needs for the cut.
[[nodiscard]] std::string clean_tab_title(std::string_view raw);

// "data:image/png;base64,…" for a PNG image of at most kIconLimitBytes; nothing for no icon, an
// empty or larger one, or bytes that are not a PNG image.
[[nodiscard]] std::optional<std::string> icon_data_address(const std::optional<std::string>& png);

}  // namespace orlaya
