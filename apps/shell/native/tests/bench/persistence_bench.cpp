// Saving and loading a full browsing history (500 entries), the largest document the chrome keeps,
// in a temporary folder: the cost of one synchronous persistence command on the main thread.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "storage/persistence.h"

namespace orlaya {
namespace {

namespace fs = std::filesystem;

Json browsing_history(int entries) {
    Json history = Json::array();
    for (int i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        history.push_back({
            {"id", "h-" + n},
            {"title", "Example page number " + n + " - a title of ordinary length"},
            {"url", "https://www.example.org/articles/" + n + "?ref=history&lang=en"},
            {"visitedAt", 1718000000000 + i * 61000},
        });
    }
    return history;
}

// A private folder for one benchmark, removed when it ends.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "orlaya-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~BenchFolder() {
        if (!path_.empty()) {
            fs::remove_all(path_);
        }
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void BM_SaveBrowsingHistory(benchmark::State& state) {
    BenchFolder folder;
    Json history = browsing_history(500);
    for (auto _ : state) {
        auto saved = save_store(folder.path(), "browsing-history", history);
        if (!saved) {
            state.SkipWithError(saved.error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(serialize_document(history).size()));
}
BENCHMARK(BM_SaveBrowsingHistory)->Unit(benchmark::kMicrosecond);

void BM_LoadBrowsingHistory(benchmark::State& state) {
    BenchFolder folder;
    Json history = browsing_history(500);
    if (!save_store(folder.path(), "browsing-history", history)) {
        state.SkipWithError("could not write the document");
        return;
    }
    for (auto _ : state) {
        auto loaded = load_store(folder.path(), "browsing-history");
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(serialize_document(history).size()));
}
BENCHMARK(BM_LoadBrowsingHistory)->Unit(benchmark::kMicrosecond);

// The same document serialised without touching the disk, to separate formatting from I/O.
void BM_SerializeBrowsingHistory(benchmark::State& state) {
    Json history = browsing_history(500);
    for (auto _ : state) {
        benchmark::DoNotOptimize(serialize_document(history));
    }
}
BENCHMARK(BM_SerializeBrowsingHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orlaya

BENCHMARK_MAIN();
