/*
 * Checks for and installs updates over HTTP(S) with libcurl. check_for_update fetches the release
 * document into memory under a total timeout. download_and_install runs one install at a time per
 * process: it parses the built-in key, repeats the check and streams the package to a private file
 * with a stall timeout and throttled progress events. It then verifies the signature through a
 * memory map and hands the file to install_package. register_update_commands exposes both as
 * commands that rebuild their configuration on every call.
 */
#include "updates/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "orlaya/deployment.h"
#include "orlaya/fd_io.h"
#include "orlaya/os_error.h"
#include "orlaya/unique_fd.h"
#include "platform.h"
#include "updates/signature.h"

namespace orlaya::updates {
namespace fs = std::filesystem;
namespace {

// Shared by one fetch's write and progress callbacks: it holds the byte limit, where the bytes go,
// why a transfer stopped, and the progress throttle state.
struct Transfer {
    std::string body;  // the document, when no file is given
    int fd = -1;       // the package file
    size_t limit = 0;
    size_t received = 0;
    bool too_large = false;
    // Why the package could not be written, taken when it happened: curl may change errno after.
    std::optional<std::string> write_error;
    const UpdateConfig* config = nullptr;
    bool report_progress = false;
    curl_off_t last_reported = -1;
    std::chrono::steady_clock::time_point last_report_time;
};

// Progress goes to the page at most this often; every chunk would flood it.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Records the report even when no emitter is set, so on_progress's throttle and the final report
// still treat it as sent.
void emit_progress(Transfer& transfer, curl_off_t now, curl_off_t total) {
    transfer.last_reported = now;
    transfer.last_report_time = std::chrono::steady_clock::now();
    if (!transfer.config->emit) {
        return;
    }
    Json payload = {{"downloaded", now}, {"total", nullptr}};
    if (total > 0) {
        payload["total"] = total;
    }
    // A chrome that misses a progress event still gets the result.
    (void)transfer.config->emit("update://progress", payload);
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // Returning fewer bytes than given makes curl abort the transfer; the flag lets fetch report
    // the size limit rather than curl's write error.
    if (transfer->received + bytes > transfer->limit) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += bytes;
    // Without a file descriptor, as in check_for_update, the answer is collected in body.
    if (transfer->fd < 0) {
        transfer->body.append(data, bytes);
        return bytes;
    }
    if (auto written = write_all(transfer->fd, std::string_view(data, bytes)); !written) {
        transfer->write_error = written.error();
        return 0;
    }
    return bytes;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // A server that announces a length over the limit is stopped before its body arrives, because
    // a nonzero return aborts the transfer.
    if (total > 0 && static_cast<size_t>(total) > transfer->limit) {
        transfer->too_large = true;
        return 1;
    }
    if (!transfer->report_progress || now == transfer->last_reported) {
        return 0;
    }
    bool first = transfer->last_reported < 0;
    bool complete = total > 0 && now >= total;
    // Reports the first progress, the completed one, and otherwise at most once per interval: for
    // chunks at 0, 30, 60, 90 and 120 ms, reports go out at 0 and 120.
    if (first || complete ||
        std::chrono::steady_clock::now() - transfer->last_report_time >= kProgressInterval) {
        emit_progress(*transfer, now, total);
    }
    return 0;
}

// Answers the HTTP status; transport failures carry "network" so the chrome can say so.
Result<long> fetch(const std::string& url, Transfer& transfer, const UpdateConfig& config,
                   bool whole_transfer_timeout) {
    static std::once_flag init;
    // curl_global_init must run once before other curl use, and call_once makes that hold across
    // pool workers.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return fail("Update network error: the HTTP client could not start");
    }
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, both for the first request and for up to five redirects.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // NOSIGNAL keeps curl from using signals for timeouts, which matters on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, config.connect_timeout_ms);
    // A check has a total time limit. A download may take long but fails once it stays under 1
    // byte per second for the stall time: 30000 ms gives 30 s, and 500 ms rounds to 0 and is
    // raised to 1 s.
    if (whole_transfer_timeout) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, config.check_timeout_ms);
    } else {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, config.stall_timeout_ms / 1000));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // These flags are checked before curl's code because the callbacks' aborts surface there only
    // as generic write or callback errors.
    if (transfer.too_large) {
        return fail("Update network error: the answer is larger than allowed");
    }
    if (transfer.write_error) {
        return fail("Update package could not be saved: " + *transfer.write_error);
    }
    if (code != CURLE_OK) {
        return fail("Update network error: " +
                    std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
    }
    return status;
}

class MappedFile {
public:
    // An empty file, a failed fstat or a failed mmap leaves data_ null, so view() gives an empty
    // text.
    explicit MappedFile(int fd) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            size_ = static_cast<size_t>(info.st_size);
            void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            data_ = data == MAP_FAILED ? nullptr : data;
        }
    }
    ~MappedFile() {
        if (data_ != nullptr) {
            munmap(data_, size_);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view view() const {
        return data_ == nullptr ? std::string_view()
                                : std::string_view(static_cast<char*>(data_), size_);
    }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

Result<void> fetch_verify_install(const UpdateConfig& config, const Release& release,
                                  const PublicKey& key) {
    std::error_code error;
    fs::create_directories(config.install_dir.parent_path(), error);
    // For "/opt/app" and pid 42, the package is saved as "/opt/.app.package-42", beside the
    // installation folder.
    fs::path package =
        config.install_dir.parent_path() /
        ("." + config.install_dir.filename().string() + ".package-" + std::to_string(getpid()));
    // A leftover of the same name is removed first so that O_EXCL can create the file afresh;
    // O_NOFOLLOW refuses a symbolic link in its place.
    fs::remove(package, error);
    UniqueFd fd(::open(package.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return fail("Update package could not be saved: " + os_error_message(errno));
    }
    // The package never outlives this call, whatever happens to it.
    auto cleanup = [&] {
        fd.reset();
        std::error_code ignored;
        fs::remove(package, ignored);
    };
    Transfer transfer;
    transfer.fd = fd.get();
    transfer.limit = config.max_package_bytes;
    transfer.config = &config;
    transfer.report_progress = true;
    auto status = fetch(release.url, transfer, config, false);
    if (!status) {
        cleanup();
        return fail(status.error());
    }
    if (*status != 200) {
        cleanup();
        return fail("Update download failed: HTTP status " + std::to_string(*status));
    }
    // The last chunk may have come inside the interval; the page still learns the whole size.
    auto received = static_cast<curl_off_t>(transfer.received);
    if (transfer.last_reported != received) {
        emit_progress(transfer, received, received);
    }
    Result<void> verified;
    {
        // The mapping lives only in this block, so it is unmapped before install_package reads the
        // file by path and before cleanup removes it.
        MappedFile mapped(fd.get());
        verified = verify_package(mapped.view(), release.signature, key);
    }
    if (!verified) {
        cleanup();
        return verified;
    }
    // The descriptor stays open during installation, and cleanup runs on success too.
    auto installed = install_package(package, config.install_dir, config.install);
    cleanup();
    return installed;
}

// Fields without a value are sent as null, so the page always receives all four keys.
Json check_json(const std::optional<Release>& release) {
    Json answer = {{"available", release.has_value()},
                   {"version", nullptr},
                   {"notes", nullptr},
                   {"date", nullptr}};
    if (release) {
        answer["version"] = release->version;
        if (release->notes) {
            answer["notes"] = *release->notes;
        }
        if (release->date) {
            answer["date"] = *release->date;
        }
    }
    return answer;
}

}  // namespace

Result<UpdateConfig> default_update_config(std::string current_version) {
    UpdateConfig config;
    config.endpoint_template = deployment::kUpdateEndpoint;
    config.public_key = deployment::kUpdatePublicKey;
    config.current_version = std::move(current_version);
    std::string install_dir = deployment::kUpdateInstallDir;
    constexpr std::string_view kData = "{{data}}";
    // A "{{data}}" prefix is replaced by the platform's data folder: "{{data}}/app" with data
    // folder "/d" becomes "/d/app", which is then normalised.
    if (install_dir.starts_with(kData)) {
        auto data = platform::app_data_dir();
        if (!data) {
            return fail(data.error());
        }
        install_dir = data->string() + install_dir.substr(kData.size());
    }
    config.install_dir = fs::path(install_dir).lexically_normal();
    // Events go to the window named "main"; the emitter's result is returned, and the callers in
    // this file discard it.
    config.emit = [](std::string_view event, const Json& payload) {
        return platform::emit_to("main", event, payload);
    };
    return config;
}

Result<std::optional<Release>> check_for_update(const UpdateConfig& config) {
    Transfer transfer;
    // No descriptor is set, so the document lands in transfer.body, capped at max_document_bytes,
    // and no progress is reported.
    transfer.limit = config.max_document_bytes;
    transfer.config = &config;
    auto status =
        fetch(fill_endpoint(config.endpoint_template, config.target, config.current_version),
              transfer, config, true);
    if (!status) {
        return fail(status.error());
    }
    return interpret_answer(*status, transfer.body, config.current_version, config.platform_key);
}

Result<std::optional<Release>> download_and_install(const UpdateConfig& config) {
    // One installation at a time: a second would share the staging names and race the swap.
    static std::mutex installing;
    // try_to_lock makes a second concurrent call fail at once with kInstallRunning instead of
    // waiting.
    std::unique_lock<std::mutex> only(installing, std::try_to_lock);
    if (!only.owns_lock()) {
        return fail(std::string(kInstallRunning));
    }
    // The key is checked first: a build with a broken key must not even download.
    auto key = parse_public_key(config.public_key);
    if (!key) {
        return fail(key.error());
    }
    // The release is checked again here, so the version installed is the one the service offers
    // now; when nothing is newer, an empty optional returns without any download.
    auto release = check_for_update(config);
    if (!release || !*release) {
        return release;
    }
    if (auto installed = fetch_verify_install(config, **release, *key); !installed) {
        return fail(installed.error());
    }
    if (config.emit) {
        (void)config.emit("update://installed", Json{{"version", (*release)->version}});
    }
    return release;
}

Result<void> register_update_commands(CommandRegistry& registry,
                                      std::function<Result<UpdateConfig>()> config) {
    // update_check runs as Async and the install runs as Blocking; each handler calls config
    // again, so every call sees the current settings.
    return registry.add_all(
        {{"update_check",
          Mode::Async,
          {},
          [config](const CallContext&, const Args&) -> Result<Json> {
              auto settings = config();
              if (!settings) {
                  return fail(settings.error());
              }
              auto release = check_for_update(*settings);
              if (!release) {
                  return fail(release.error());
              }
              return check_json(*release);
          }},
         {"update_download_install",
          Mode::Blocking,
          {},
          [config](const CallContext&, const Args&) -> Result<Json> {
              auto settings = config();
              if (!settings) {
                  return fail(settings.error());
              }
              auto release = download_and_install(*settings);
              if (!release) {
                  return fail(release.error());
              }
              // "installed" is false when nothing newer was offered, and "version" is then null.
              Json answer = {{"installed", release->has_value()}, {"version", nullptr}};
              if (*release) {
                  answer["version"] = (*release)->version;
              }
              return answer;
          }}});
}

Result<void> register_update_commands(CommandRegistry& registry, std::string current_version) {
    // Binds the running version so that each call builds the default configuration afresh.
    return register_update_commands(registry, [version = std::move(current_version)] {
        return default_update_config(version);
    });
}

}  // namespace orlaya::updates
