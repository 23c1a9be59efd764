/*
 * Writes base64 media supplied by the page into new files under the cache folder and keeps a
 * record of each in `social.uploads`, keyed by a numeric id. `download_upload` checks the name
 * (the upload folder, a canonical UUID and one of three extensions), decodes and size-checks the
 * data URL, writes the file exclusively and then registers it. `search_upload` and `remove_upload`
 * find a record by the call's "id"; a removal deletes the file and marks the record as no longer
 * existing. `is_live_upload` lets the page-automation file check accept only the paths of records
 * that still exist.
 */
#include "social/temporary_uploads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <string_view>
#include <system_error>

#include "orlaya/fd_io.h"
#include "orlaya/os_error.h"
#include "social/media_base64.h"
#include "storage/persistence.h"

namespace orlaya::social {
namespace fs = std::filesystem;

namespace {

// The longest base64 text that can still decode to no more than the media ceiling.
constexpr std::size_t kMaxBase64Length = 69'905'075;
// A 36-character UUID plus a four-character extension, for example ".mp4".
constexpr std::size_t kUploadNameLength = 40;
constexpr std::size_t kUuidLength = 36;
constexpr std::array<std::string_view, 3> kMediaPrefixes = {
    "data:video/mp4;base64", "data:image/png;base64", "data:image/jpeg;base64"};
constexpr std::array<std::string_view, 3> kExtensions = {".mp4", ".png", ".jpg"};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 8-4-4-4-12 layout, with hyphens at 8, 13, 18 and 23 and hex digits of either case everywhere
// else.
bool is_canonical_uuid(std::string_view text) {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !is_hex(text[i])) {
            return false;
        }
    }
    return true;
}

// A canonical UUID and a media extension, nothing else: no separator or dot can slip through.
bool is_upload_name(std::string_view name) {
    if (name.size() != kUploadNameLength) {
        return false;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) > 0x7f) {
            return false;
        }
    }
    // The extension is the last four characters, so ".jpeg" or ".PNG" fails.
    bool known = std::ranges::find(kExtensions, name.substr(kUuidLength)) != kExtensions.end();
    return known && is_canonical_uuid(name.substr(0, kUuidLength));
}

bool is_media_prefix(std::string_view prefix) {
    return std::ranges::find(kMediaPrefixes, prefix) != kMediaPrefixes.end();
}

// Expects "data:image/png;base64,<payload>". The part before the first comma must equal one of the
// three prefixes exactly, so extra parameters in the media type are rejected.
Result<std::string> media_bytes(const Json& url) {
    if (!url.is_string()) {
        return fail("Missing approved bytes.");
    }
    std::string_view text = url.get_ref<const std::string&>();
    auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return fail("Invalid media bytes.");
    }
    std::string_view payload = text.substr(comma + 1);
    // The length is checked before decoding, so an oversized payload never costs a buffer.
    if (!is_media_prefix(text.substr(0, comma)) || payload.size() >= kMaxBase64Length) {
        return fail("Unsupported upload size or type.");
    }
    // A strict decode: malformed base64 fails rather than being skipped.
    auto bytes = base64_decode_strict(payload);
    if (!bytes) {
        return fail(bytes.error());
    }
    // An empty file is rejected, as is one that decodes to more than the media ceiling.
    if (bytes->empty() || bytes->size() > kMaxMediaBytes) {
        return fail("Invalid media size.");
    }
    return bytes;
}

Result<void> write_new_file(const fs::path& file, std::string_view bytes) {
    // Exclusive: an existing file, or a link planted at the name, is never written through.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return fail(os_error_message(errno));
    }
    Result<void> done = write_all(fd, bytes);
    // `fsync` runs only after a full write, and the descriptor is always closed. A close error
    // replaces only a success, so the first error is the one reported.
    if (done && ::fsync(fd) != 0) {
        done = fail(os_error_message(errno));
    }
    if (::close(fd) != 0 && done) {
        done = fail(os_error_message(errno));
    }
    if (!done) {
        // A half-written file would block its name for good and could be handed to a page.
        ::unlink(file.c_str());
    }
    return done;
}

// A missing or non-unsigned "id" fails before any lock is taken.
Result<std::uint64_t> upload_id(const Json& data) {
    auto id = data.is_object() && data.contains("id") ? unsigned_id(data["id"]) : std::nullopt;
    if (!id) {
        return fail("Invalid upload id.");
    }
    return *id;
}

// Invalid UTF-8 in a path becomes U+FFFD, so the record always serialises.
Json path_text(const fs::path& file) {
    // Dumping with `replace` turns invalid UTF-8 into U+FFFD, and parsing the output gives back a
    // JSON string.
    return Json::parse(Json(file.string()).dump(-1, ' ', false, Json::error_handler_t::replace));
}

using UploadRegistry = std::map<std::uint64_t, Json>;

// Reads the call's "id", then runs `action` on the registry under its lock.
template <class Action>
Result<Json> with_registry(NativeSocialState& social, const Json& data, Action&& action) {
    auto id = upload_id(data);
    if (!id) {
        return fail(id.error());
    }
    auto uploads = social.uploads.lock();
    if (!uploads) {
        return fail(uploads.error());
    }
    // `action` runs while the registry lock is held, so it sees and changes the map atomically.
    return action(**uploads, *id);
}

// A removed upload stays registered with "exists" false; removing it again changes nothing.
Result<Json> remove_registered(UploadRegistry& uploads, std::uint64_t id) {
    auto it = uploads.find(id);
    if (it == uploads.end()) {
        return fail("Unknown temporary upload.");
    }
    Json& record = it->second;
    // A record with no "exists" counts as already removed.
    if (record.value("exists", false) != true) {
        return Json(nullptr);
    }
    if (!record.contains("filename") || !record["filename"].is_string()) {
        return fail("Invalid upload record.");
    }
    // If `unlink` fails, "exists" stays true, so a later removal can try again.
    if (::unlink(record["filename"].get_ref<const std::string&>().c_str()) != 0) {
        return fail(os_error_message(errno));
    }
    record["exists"] = false;
    return Json(nullptr);
}

// "state" and "danger" are fixed values in the record the page reads back.
Json upload_record(std::uint64_t id, const fs::path& file, std::size_t size) {
    return Json{{"id", id},
                {"filename", path_text(file)},
                {"fileSize", size},
                {"exists", true},
                {"state", "complete"},
                {"danger", "safe"},
                {"byExtensionId", "tamberlyx-native-social"}};
}

}  // namespace

// Each check comes before any disk work: the name, then the bytes, then the cache folder. The file
// is written before its id is taken, so a failed write consumes no id.
Result<Json> download_upload(NativeSocialState& social, const FolderResolver& cache_dir,
                             const Json& data) {
    const Json none;
    const Json& filename = data.is_object() && data.contains("filename") ? data["filename"] : none;
    if (!filename.is_string()) {
        return fail("Missing upload name.");
    }
    std::string_view name = filename.get_ref<const std::string&>();
    if (!name.starts_with(kUploadFolder)) {
        return fail("Invalid upload directory.");
    }
    if (!is_upload_name(name.substr(std::string_view(kUploadFolder).size()))) {
        return fail("Invalid temporary upload name.");
    }
    auto bytes = media_bytes(data.is_object() && data.contains("url") ? data["url"] : none);
    if (!bytes) {
        return fail(bytes.error());
    }
    auto cache = cache_dir();
    if (!cache) {
        return fail(cache.error());
    }
    // `name` still begins with the upload folder, so the file lands in that subfolder of the
    // cache.
    fs::path file = *cache / std::string(name);
    if (!file.has_parent_path()) {
        return fail("Invalid upload path.");
    }
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
        return fail(os_error_message(error.value()));
    }
    // An existing file with this name makes the exclusive create fail, so the same name cannot be
    // uploaded twice.
    if (auto written = write_new_file(file, *bytes); !written) {
        return fail(written.error());
    }
    // The counter is shared with tab ids. If it stood at 7, `fetch_add` returns 7, the id is 8,
    // and the counter moves to 8.
    std::uint64_t id = social.next_id.fetch_add(1) + 1;
    Json record = upload_record(id, file, bytes->size());
    auto uploads = social.uploads.lock();
    if (!uploads) {
        return fail(uploads.error());
    }
    (*uploads)->emplace(id, std::move(record));
    return Json(id);
}

// An unknown id gives an empty array rather than a failure, unlike removal.
Result<Json> search_upload(NativeSocialState& social, const Json& data) {
    return with_registry(social, data,
                         [](UploadRegistry& uploads, std::uint64_t id) -> Result<Json> {
                             Json found = Json::array();
                             if (auto it = uploads.find(id); it != uploads.end()) {
                                 found.push_back(it->second);
                             }
                             return found;
                         });
}

Result<Json> remove_upload(NativeSocialState& social, const Json& data) {
    return with_registry(social, data, [](UploadRegistry& uploads, std::uint64_t id) {
        return remove_registered(uploads, id);
    });
}

// A linear scan under the lock. The name is compared as JSON, so a non-string never matches a
// stored path.
Result<bool> is_live_upload(NativeSocialState& social, const Json& name) {
    auto uploads = social.uploads.lock();
    if (!uploads) {
        return fail(uploads.error());
    }
    for (const auto& [id, record] : **uploads) {
        if (record.value("exists", false) == true && record.contains("filename") &&
            record["filename"] == name) {
            return true;
        }
    }
    return false;
}

}  // namespace orlaya::social
