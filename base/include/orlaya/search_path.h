#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlaya {

// The folders of a PATH-style list, in order. An empty entry (a leading, trailing or doubled
// ":") means the working directory, as the shell takes it, and comes back as ".".
[[nodiscard]] std::vector<std::string> split_search_path(std::string_view path);

}  // namespace orlaya
