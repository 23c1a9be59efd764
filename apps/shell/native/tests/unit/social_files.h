/*
 * Small file helpers for the social tests. Files are read and written whole as raw bytes, and a
 * write creates any missing parent folders and replaces earlier content. A folder can be listed as
 * its entry names in sorted order. A compact JSON state of an exact byte size can be built.
 */
#pragma once

// File helpers shared by the social host's tests.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orlaya {

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_bytes(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The names are sorted because the directory iterator gives no fixed order, so a listing can
    // be compared with an expected vector.
    std::sort(names.begin(), names.end());
    return names;
}

// A compact JSON object {"inbox":"xxx…"} of exactly `size` bytes (at least 12).
inline std::string state_of_size(std::size_t size) {
    constexpr std::string_view kFrame = R"({"inbox":""})";
    // The frame is 12 bytes, so size 20 gives 20 - 12 = 8 'x' bytes between the quotes, for 20
    // bytes in all.
    return R"({"inbox":")" + std::string(size - kFrame.size(), 'x') + R"("})";
}

}  // namespace orlaya
