/*
 * Keeps the device state in one JSON file that is read whole and replaced whole. A write
 * serialises and size-checks the state, fills a pending file beside it, flushes it, renames it
 * over the real file and then syncs the folder; the optional before_step hook runs ahead of each
 * of those steps. The storage actions take the storage lock: storage_set and storage_remove read
 * the state, apply every change in memory and write once, while storage_get and pairing_token only
 * read.
 */
#include "social/device_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "orlaya/fd_io.h"
#include "orlaya/os_error.h"
#include "platform.h"
#include "storage/persistence.h"

namespace orlaya::social {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTooLarge =
    "Local publication state is too large. Review it before continuing.";
constexpr const char* kNeedsRecovery =
    "Local publication state needs recovery; automatic publishing is paused.";
constexpr const char* kTooLargeToWrite = "Publication history exceeded the local state limit.";
// The only top-level keys storage_set and storage_remove accept; other keys already in the file
// are carried through unchanged.
constexpr std::array<std::string_view, 6> kStateKeys = {
    "activePublication", "bindings", "inbox", "lastDiagnostic", "pairing", "publicationHistory"};

bool is_state_key(std::string_view key) {
    return std::ranges::find(kStateKeys, key) != kStateKeys.end();
}

// With no hook installed every step passes.
Result<void> step(const DeviceStateStore& store, WriteStep which) {
    return store.before_step ? store.before_step(which) : Result<void>{};
}

Result<void> os_failure() {
    return fail(os_error_message(errno));
}

// Open, write, flush to the device, close: the pending file is closed on every path.
Result<void> fill_pending(const DeviceStateStore& store, const fs::path& pending,
                          std::string_view text) {
    if (auto ready = step(store, WriteStep::Open); !ready) {
        return ready;
    }
    // O_TRUNC drops whatever a leftover pending file held, O_NOFOLLOW makes the open fail when the
    // pending name is a symbolic link, and the 0600 mode applies only when the file is created.
    int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return os_failure();
    }
    // A pending file left by an earlier run may carry other permissions.
    Result<void> done = ::fchmod(fd, 0600) == 0 ? Result<void>{} : os_failure();
    if (done) {
        done = step(store, WriteStep::Write);
    }
    if (done) {
        done = write_all(fd, text);
    }
    if (done) {
        done = step(store, WriteStep::Sync);
    }
    if (done && ::fsync(fd) != 0) {
        done = os_failure();
    }
    if (done) {
        done = step(store, WriteStep::Close);
    }
    // The descriptor is closed even after a failure, but a close error replaces the result only
    // when every earlier step succeeded, so the first failure is the one reported.
    if (::close(fd) != 0 && done) {
        done = os_failure();
    }
    return done;
}

// The rename is already done when this runs; syncing the folder only makes it durable sooner.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Result<std::string> serialise(const nlohmann::json& state) {
    // The same depth check the reader applies runs before dumping, so a state that would later
    // read as needing recovery is never written.
    if (auto depth = check_document_depth(state); !depth) {
        return fail(depth.error());
    }
    try {
        return state.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

// Reads the state and checks that it is an object, for the read-modify-write actions.
Result<nlohmann::json> read_state_object(const DeviceStateStore& store) {
    auto state = read_device_state(store);
    if (!state) {
        return state;
    }
    // read_device_state accepts any JSON value, such as an array in the file; a change refuses it
    // here rather than writing an object over it.
    if (!state->is_object()) {
        return fail("Invalid device state.");
    }
    return state;
}

// One read under the storage lock, released before the caller goes on.
Result<nlohmann::json> read_locked(NativeSocialState& social, const DeviceStateStore& store) {
    auto held = social.storage_lock.lock();
    if (!held) {
        return fail(held.error());
    }
    return read_device_state(store);
}

template <class Change>
Result<Json> change_state(NativeSocialState& social, const DeviceStateStore& store,
                          Change&& change) {
    // The lock covers the read, the change and the write, so two concurrent calls cannot both read
    // the old state and lose one update.
    auto held = social.storage_lock.lock();
    if (!held) {
        return fail(held.error());
    }
    auto state = read_state_object(store);
    if (!state) {
        return fail(state.error());
    }
    // Every key is checked before the one write, so a call changes all or nothing.
    if (auto changed = change(*state); !changed) {
        return fail(changed.error());
    }
    if (auto written = write_device_state(store, *state); !written) {
        return fail(written.error());
    }
    // Success answers a JSON null; the caller gets no copy of the new state.
    return Json(nullptr);
}

}  // namespace

// The platform data folder with no step hook, so every write step simply proceeds.
DeviceStateStore platform_device_state_store() {
    return {.data_dir = platform::app_data_dir, .before_step = {}};
}

Result<fs::path> device_state_path(const DeviceStateStore& store) {
    auto data = store.data_dir();
    if (!data) {
        return fail(data.error());
    }
    // The folder is created on every call, reads included; a folder that already exists is not an
    // error.
    fs::path folder = *data / kDeviceStateFolder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return fail(os_error_message(error.value()));
    }
    return folder / kDeviceStateFile;
}

Result<nlohmann::json> read_device_state(const DeviceStateStore& store) {
    auto path = device_state_path(store);
    if (!path) {
        return fail(path.error());
    }
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only absence means "nothing stored yet": an unreadable file must never pass for an
        // empty state, which the next change would then write over.
        if (errno == ENOENT) {
            return nlohmann::json::object();
        }
        return fail(os_error_message(errno));
    }
    auto text = read_up_to(fd, kDeviceStateLimit);
    ::close(fd);
    if (!text) {
        return fail(text.error());
    }
    // A text longer than kDeviceStateLimit is refused as too large rather than parsed.
    if (text->size() > kDeviceStateLimit) {
        return fail(kTooLarge);
    }
    // Parsing without exceptions turns broken syntax into a discarded value, which is tested next.
    nlohmann::json state = nlohmann::json::parse(*text, nullptr, false);
    // Nesting too deep to handle safely is damage of the same kind as broken syntax.
    if (state.is_discarded() || !check_document_depth(state)) {
        return fail(kNeedsRecovery);
    }
    return state;
}

Result<void> write_device_state(const DeviceStateStore& store, const nlohmann::json& state) {
    auto text = serialise(state);
    if (!text) {
        return fail(text.error());
    }
    // The limit applies to the compact text and is checked before any file is touched, so an
    // oversized state leaves the old file as it was.
    if (text->size() > kDeviceStateLimit) {
        return fail(kTooLargeToWrite);
    }
    auto path = device_state_path(store);
    if (!path) {
        return fail(path.error());
    }
    // The pending file lives in the same folder, so the rename stays on one file system and
    // replaces the file in a single step.
    fs::path pending = path->parent_path() / kDeviceStatePending;
    Result<void> done = fill_pending(store, pending, *text);
    if (done) {
        done = step(store, WriteStep::Rename);
    }
    if (done && ::rename(pending.c_str(), path->c_str()) != 0) {
        done = os_failure();
    }
    // On any failure the pending file is removed; the real file is untouched because the rename is
    // the last step.
    if (!done) {
        ::unlink(pending.c_str());
        return done;
    }
    sync_folder(path->parent_path());
    return {};
}

Result<Json> storage_get(NativeSocialState& social, const DeviceStateStore& store) {
    auto state = read_locked(social, store);
    if (!state) {
        return fail(state.error());
    }
    return Json(std::move(*state));
}

Result<Json> storage_set(NativeSocialState& social, const DeviceStateStore& store,
                         const Json& data) {
    // A non-object update fails before any key is applied. Each key is replaced whole, not merged:
    // setting pairing to {} drops its token.
    return change_state(social, store, [&data](nlohmann::json& state) -> Result<void> {
        if (!data.is_object()) {
            return fail("Invalid state update.");
        }
        // Sorted keys: the first unsupported key in ascending order decides, as the file does.
        nlohmann::json update(data);
        for (const auto& [key, value] : update.items()) {
            if (!is_state_key(key)) {
                return fail("Unsupported state key.");
            }
            state[key] = value;
        }
        return {};
    });
}

Result<Json> storage_remove(NativeSocialState& social, const DeviceStateStore& store,
                            const Json& data) {
    // Keys not present are skipped and a repeated key is harmless; one bad element fails the call,
    // and since nothing is written, the erasures already made in memory are lost with it.
    return change_state(social, store, [&data](nlohmann::json& state) -> Result<void> {
        if (!data.is_array()) {
            return fail("Invalid state selection.");
        }
        for (const auto& key : data) {
            if (!key.is_string()) {
                return fail("Invalid state key.");
            }
            const auto& name = key.get_ref<const std::string&>();
            if (!is_state_key(name)) {
                return fail("Unsupported state key.");
            }
            state.erase(name);
        }
        return {};
    });
}

Result<std::string> pairing_token(NativeSocialState& social, const DeviceStateStore& store) {
    auto state = read_locked(social, store);
    if (!state) {
        return fail(state.error());
    }
    if (state->is_object()) {
        // A missing file reads as an empty object, so no file, no pairing object and a token that
        // is not a string all end at the failure below.
        auto pairing = state->find("pairing");
        if (pairing != state->end() && pairing->is_object()) {
            auto token = pairing->find("token");
            if (token != pairing->end() && token->is_string()) {
                return token->get<std::string>();
            }
        }
    }
    return fail("Pair this application with Maestrel first.");
}

}  // namespace orlaya::social
