#pragma once

// The chrome's durable documents (tab list, named stores) as small JSON files in the data folder.
// The native side never interprets them: a save writes what the page handed over, a load returns
// what the file holds. The file functions take the folder as a parameter so that they can be used
// on any folder; the commands resolve the platform's data folder on every call.

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_registry.h"

namespace orlaya {

inline constexpr const char* kTabsFile = "tabs.json";

// The platform's application-data folder, or the working directory when it cannot be determined.
[[nodiscard]] std::filesystem::path data_folder();

// Refuses a document nested deeper than the JSON library can copy or serialise without
// exhausting the stack.
[[nodiscard]] Result<void> check_document_depth(const nlohmann::json& document);

// Store names become file names, so only lower-case ASCII letters, digits and "-" are accepted:
// nothing can address a file outside the folder or collide with a temporary file.
[[nodiscard]] Result<void> check_store_name(std::string_view name);

// The file form of a document: two-space indentation, members in byte order of their keys, no
// final newline.
[[nodiscard]] std::string serialize_document(const Json& document);

// Reads and parses `file`; a file that does not exist gives `when_missing`.
[[nodiscard]] Result<Json> read_document(const std::filesystem::path& file,
                                         const Json& when_missing);

// Replaces `file` with `text` so that a crash or failure at any point leaves either the old or
// the new content: a 0600 temporary file in the same folder, written, flushed to disk and renamed
// over the target. Missing folders are created first.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& file,
                                                 std::string_view text);

[[nodiscard]] Result<Json> load_tabs(const std::filesystem::path& folder);
[[nodiscard]] Result<void> save_tabs(const std::filesystem::path& folder, const Json& tabs);
[[nodiscard]] Result<Json> load_store(const std::filesystem::path& folder, std::string_view name);
[[nodiscard]] Result<void> save_store(const std::filesystem::path& folder, std::string_view name,
                                      const Json& data);

// load_tabs, save_tabs, load_store, save_store: synchronous, on the data folder.
[[nodiscard]] Result<void> register_persistence_commands(CommandRegistry& registry);

}  // namespace orlaya
