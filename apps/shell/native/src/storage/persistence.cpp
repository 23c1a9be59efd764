#include "storage/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "orlaya/fd_io.h"
#include "orlaya/os_error.h"
#include "orlaya/unique_fd.h"
#include "platform.h"

namespace orlaya {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNesting = 512;

// The JSON library copies and serialises recursively, so a document nested deep enough would
// exhaust the stack of whoever touches it next; such documents are refused at the file boundary.
// The walk itself keeps its own stack for the same reason.
template <class Document>
bool nested_too_deeply(const Document& document) {
    std::vector<std::pair<const Document*, std::size_t>> pending{{&document, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) {
            continue;
        }
        if (depth > kMaxNesting) {
            return true;
        }
        for (const auto& child : *value) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

template <class Document>
Result<void> check_nesting(const Document& document) {
    if (nested_too_deeply(document)) {
        return fail("Document nested more than " + std::to_string(kMaxNesting) + " levels deep");
    }
    return {};
}

// Files hold objects as sorted maps, so a document comes back with its members in byte order
// whatever order the file has them in.
Result<Json> parse_document(const std::string& text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return fail(error.what());
    }
    auto checked = check_nesting(document);
    if (!checked) {
        return fail(checked.error());
    }
    return Json(document);
}

// Writes `text`, forces it to disk and closes `file`, which is closed on every path.
Result<void> fill_and_close(UniqueFd file, std::string_view text) {
    Result<void> done = write_all(file.get(), text);
    if (done && ::fsync(file.get()) != 0) {
        done = fail(os_error_message(errno));
    }
    if (auto closed = file.close(); !closed && done) {
        done = closed;
    }
    return done;
}

Result<void> make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return fail(os_error_message(error));
    }
    return {};
}

// Makes the rename itself durable. The new content is already in place when this runs, so a
// failure here is not reported: the save did happen.
void sync_folder(const fs::path& folder) {
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) {
        ::fsync(directory.get());
    }
}

// A hidden name beside the target, so a leftover from a crash is recognisable and never read
// as a store.
std::string temp_pattern(const fs::path& folder, const fs::path& file) {
    fs::path name = ".";
    name += file.filename();
    name += ".XXXXXX";
    return (folder / name).string();
}

fs::path store_file(const fs::path& folder, std::string_view name) {
    return folder / (std::string(name) + ".json");
}

Result<void> save_document(const fs::path& file, const Json& document) {
    auto checked = check_nesting(document);
    if (!checked) {
        return checked;
    }
    return write_file_atomically(file, serialize_document(document));
}

Result<Json> null_when_done(const Result<void>& done) {
    if (!done) {
        return fail(done.error());
    }
    return Json(nullptr);
}

}  // namespace

Result<void> check_document_depth(const nlohmann::json& document) {
    return check_nesting(document);
}

fs::path data_folder() {
    auto folder = platform::app_data_dir();
    return folder ? *folder : fs::path(".");
}

Result<void> check_store_name(std::string_view name) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    bool valid = !name.empty();
    for (char c : name) {
        valid = valid && allowed(c);
    }
    if (!valid) {
        return fail("Invalid store name: " + std::string(name));
    }
    return {};
}

std::string serialize_document(const Json& document) {
    // Converting into the sorted map type puts every object's members in byte order.
    return nlohmann::json(document).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Json> read_document(const fs::path& file, const Json& when_missing) {
    UniqueFd input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) {
        // Only absence means "nothing saved yet"; any other failure is reported, so that an
        // unreadable file is never mistaken for a fresh start.
        if (errno == ENOENT) {
            return when_missing;
        }
        return fail(os_error_message(errno));
    }
    auto text = read_all(input.get());
    if (!text) {
        return fail(text.error());
    }
    return parse_document(*text);
}

Result<void> write_file_atomically(const fs::path& file, std::string_view text) {
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    auto made = make_folder(folder);
    if (!made) {
        return made;
    }
    std::string temp = temp_pattern(folder, file);
    UniqueFd output(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
    if (!output) {
        return fail(os_error_message(errno));
    }
    auto done = fill_and_close(std::move(output), text);
    if (done && ::rename(temp.c_str(), file.c_str()) != 0) {
        done = fail(os_error_message(errno));
    }
    if (!done) {
        ::unlink(temp.c_str());
        return done;
    }
    sync_folder(folder);
    return {};
}

Result<Json> load_tabs(const fs::path& folder) {
    return read_document(folder / kTabsFile, Json::array());
}

Result<void> save_tabs(const fs::path& folder, const Json& tabs) {
    return save_document(folder / kTabsFile, tabs);
}

Result<Json> load_store(const fs::path& folder, std::string_view name) {
    auto valid = check_store_name(name);
    if (!valid) {
        return fail(valid.error());
    }
    return read_document(store_file(folder, name), Json(nullptr));
}

Result<void> save_store(const fs::path& folder, std::string_view name, const Json& data) {
    auto valid = check_store_name(name);
    if (!valid) {
        return valid;
    }
    return save_document(store_file(folder, name), data);
}

Result<void> register_persistence_commands(CommandRegistry& registry) {
    std::vector<CommandSpec> specs;
    specs.push_back({
        .name = "load_tabs",
        .mode = Mode::Sync,
        .args = {},
        .handler = [](const CallContext&, const Args&) { return load_tabs(data_folder()); },
    });
    specs.push_back({
        .name = "save_tabs",
        .mode = Mode::Sync,
        .args = {{"tabs", ArgType::Any}},
        .handler =
            [](const CallContext&, const Args& args) {
                auto tabs = args.any("tabs");
                if (!tabs) {
                    return Result<Json>(fail(tabs.error()));
                }
                return null_when_done(save_tabs(data_folder(), *tabs));
            },
    });
    specs.push_back({
        .name = "load_store",
        .mode = Mode::Sync,
        .args = {{"name", ArgType::Text}},
        .handler =
            [](const CallContext&, const Args& args) {
                auto name = args.text("name");
                if (!name) {
                    return Result<Json>(fail(name.error()));
                }
                return load_store(data_folder(), *name);
            },
    });
    specs.push_back({
        .name = "save_store",
        .mode = Mode::Sync,
        .args = {{"name", ArgType::Text}, {"data", ArgType::Any}},
        .handler =
            [](const CallContext&, const Args& args) {
                auto name = args.text("name");
                auto data = args.any("data");
                if (auto failed = first_failure(name, data)) {
                    return Result<Json>(fail(*failed));
                }
                return null_when_done(save_store(data_folder(), *name, *data));
            },
    });
    return registry.add_all(std::move(specs));
}

}  // namespace orlaya
