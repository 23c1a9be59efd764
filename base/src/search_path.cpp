/*
 * Splits a colon-separated list at every colon and keeps empty pieces as ".": "a::b:" gives "a",
 * ".", "b", ".", and an empty list gives a single ".".
 */
#include "orlaya/search_path.h"

namespace orlaya {

std::vector<std::string> split_search_path(std::string_view path) {
    std::vector<std::string> folders;
    while (true) {
        size_t colon = path.find(':');
        std::string_view folder = path.substr(0, colon);
        folders.emplace_back(folder.empty() ? std::string_view(".") : folder);
        if (colon == std::string_view::npos) {
            return folders;
        }
        path.remove_prefix(colon + 1);
    }
}

}  // namespace orlaya
