/*
 * Tests a JSON state store kept in device-state.json, in a social-automation folder inside the
 * data folder that the store's data_dir callback returns. Every get, set, remove and pairing-token
 * lookup receives the same NativeSocialState and store. Each of these reads the whole file first
 * and stops if the file is too large or cannot be parsed. A write passes through the steps Open,
 * Write, Sync, Close and Rename, and the store's before_step hook lets a test fail any one of
 * them. The fixture builds every path inside a fresh temporary folder.
 */
#include "social/device_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "social_files.h"
#include "temp_folder.h"

namespace orlaya::social {
namespace {

namespace fs = std::filesystem;

// Reading has two texts: one for a file that is too large and one for a file that cannot be
// parsed. Writing uses a third text of its own.
constexpr const char* kTooLarge =
    "Local publication state is too large. Review it before continuing.";
constexpr const char* kRecovery =
    "Local publication state needs recovery; automatic publishing is paused.";

class DeviceState : public ::testing::Test {
protected:
    TempFolder folder{"orlaya-device-state"};
    fs::path data = folder.path() / "data";
    fs::path file = data / "social-automation" / "device-state.json";
    fs::path pending = data / "social-automation" / "device-state.pending";
    DeviceStateStore store{.data_dir = [this]() -> Result<fs::path> { return data; },
                           .before_step = {}};
    NativeSocialState social;

    Result<Json> set(const Json& data) { return storage_set(social, store, data); }
    Result<Json> remove(const Json& keys) { return storage_remove(social, store, keys); }
};

// Only the permission bits. info starts zeroed, so a failed stat gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// With no file, reading creates the folder but not the file. It returns an empty object, whereas
// an empty file is refused below.
TEST_F(DeviceState, NoFileReadsAsAnEmptyObjectAndMakesTheFolder) {
    auto state = storage_get(social, store);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, Json::object());
    EXPECT_TRUE(fs::is_directory(data / "social-automation"));
    EXPECT_FALSE(fs::exists(file));
}

// set merges into the stored object, so the second call keeps pairing and inbox. The file is
// compact, with keys sorted at every depth (b, a becomes a, b). Removing an absent key, here
// lastDiagnostic, is not an error.
TEST_F(DeviceState, WritesCompactSortedOwnerOnlyAndLeavesNoPendingFile) {
    ASSERT_TRUE(set({{"pairing", {{"token", "t"}, {"device_id", "d"}}}, {"inbox", Json::array()}}));
    ASSERT_TRUE(set({{"bindings", {{"b", 1}, {"a", 2}}}}));
    EXPECT_EQ(read_bytes(file),
              R"({"bindings":{"a":2,"b":1},"inbox":[],"pairing":{"device_id":"d","token":"t"}})");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(listing(file.parent_path()), std::vector<std::string>{"device-state.json"});
    ASSERT_TRUE(remove(Json::array({"inbox", "lastDiagnostic"})));
    EXPECT_EQ(read_bytes(file),
              R"({"bindings":{"a":2,"b":1},"pairing":{"device_id":"d","token":"t"}})");
}

TEST_F(DeviceState, ReadLimitIsExactlyFourMebibytes) {
    // The limit counts the whole file. {"inbox":""} is 12 bytes of framing, so a file of exactly
    // kDeviceStateLimit bytes holds an inbox string 12 shorter and still reads; one byte more is
    // refused.
    write_bytes(file, state_of_size(kDeviceStateLimit));
    auto state = storage_get(social, store);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["inbox"].get<std::string>().size(), kDeviceStateLimit - 12);

    write_bytes(file, state_of_size(kDeviceStateLimit + 1));
    EXPECT_EQ(storage_get(social, store).error(), kTooLarge);
}

TEST_F(DeviceState, WriteLimitIsExactlyFourMebibytesAndABiggerStateLeavesTheOldFile) {
    // The same bound applies to the serialised text: limit minus 12 characters fill the file
    // exactly. One more character is refused with the write's own text, and the old bytes stay.
    std::string exact(kDeviceStateLimit - 12, 'x');
    ASSERT_TRUE(set({{"inbox", exact}}));
    EXPECT_EQ(read_bytes(file).size(), kDeviceStateLimit);

    std::string before = read_bytes(file);
    auto refused = set({{"inbox", exact + "x"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Publication history exceeded the local state limit.");
    EXPECT_EQ(read_bytes(file), before);
}

// A file the system cannot use is reported, never repaired or replaced: every action that reads
// first fails with the same text and the bytes stay as they were.
TEST_F(DeviceState, DamagedOrOversizedFilesAreNeverOverwritten) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // An empty file counts as damaged, unlike a missing one. 100000 nested brackets must yield the
    // recovery text.
    const Case cases[] = {
        {"broken syntax", R"({"pairing":{"token":)", kRecovery},
        {"empty file", "", kRecovery},
        {"nested deeper than can be handled", std::string(100000, '[') + std::string(100000, ']'),
         kRecovery},
        {"one byte over the limit", state_of_size(kDeviceStateLimit + 1), kTooLarge},
    };
    // All four actions read first, so each one fails with the file's text. The listing shows that
    // no write attempt left a pending file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.bytes);
        EXPECT_EQ(storage_get(social, store).error(), c.error);
        EXPECT_EQ(set({{"inbox", Json::array()}}).error(), c.error);
        EXPECT_EQ(remove(Json::array({"inbox"})).error(), c.error);
        EXPECT_EQ(pairing_token(social, store).error(), c.error);
        EXPECT_EQ(read_bytes(file), c.bytes);
        EXPECT_EQ(listing(file.parent_path()), std::vector<std::string>{"device-state.json"});
    }
}

// A valid file that is not an object can be read. set and remove refuse it, and the token lookup
// treats it as unpaired.
TEST_F(DeviceState, AnArrayStateIsReturnedButNotChanged) {
    write_bytes(file, R"([1,"two"])");
    auto state = storage_get(social, store);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, Json::array({1, "two"}));
    EXPECT_EQ(set({{"inbox", 1}}).error(), "Invalid device state.");
    EXPECT_EQ(remove(Json::array({"inbox"})).error(), "Invalid device state.");
    EXPECT_EQ(pairing_token(social, store).error(), "Pair this application with Maestrel first.");
    EXPECT_EQ(read_bytes(file), R"([1,"two"])");
}

// Each bad update is refused as a whole: nothing of it reaches the file.
TEST_F(DeviceState, BadUpdatesChangeNothing) {
    // set takes only an object whose keys are all known; one unknown key spoils a known one.
    // remove takes only an array of texts. Keys match case for case.
    const std::string before = R"({"inbox":[1],"pairing":{"token":"t"}})";
    struct Case {
        const char* name;
        bool remove;
        Json data;
        const char* error;
    };
    const Case cases[] = {
        {"set: a known and an unknown key",
         false,
         {{"inbox", Json::array()}, {"token", "x"}},
         "Unsupported state key."},
        {"set: an array", false, Json::array({"inbox"}), "Invalid state update."},
        {"set: null", false, nullptr, "Invalid state update."},
        {"remove: one text, not in an array", true, "inbox", "Invalid state selection."},
        {"remove: an object", true, {{"inbox", true}}, "Invalid state selection."},
        {"remove: a number among the keys", true, Json::array({"inbox", 3}), "Invalid state key."},
        {"remove: an unknown key after a known one", true, Json::array({"inbox", "token"}),
         "Unsupported state key."},
        {"remove: a key in another case", true, Json::array({"Inbox"}), "Unsupported state key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, before);
        auto done = c.remove ? remove(c.data) : set(c.data);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(read_bytes(file), before);
    }
}

// Absent and repeated keys are skipped and the call returns null. Removing the last key leaves {}
// in the file.
TEST_F(DeviceState, RemovingAKeyThatIsNotThereIsNoError) {
    ASSERT_TRUE(set({{"inbox", Json::array()}}));
    auto done = remove(Json::array({"activePublication", "inbox", "inbox"}));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, nullptr);
    EXPECT_EQ(read_bytes(file), "{}");
}

// A failure at any step of a write leaves the previous file byte for byte and no pending file.
TEST_F(DeviceState, AFailedWriteLeavesThePreviousFileIntact) {
    ASSERT_TRUE(set({{"inbox", Json::array({"kept"})}}));
    const std::string before = read_bytes(file);
    // The hook runs before each step in the listed order, and a failure stops the write. reached
    // is therefore the failing step's position plus one: failing at Sync, the third step, gives 3.
    // This relies on WriteStep counting from 0 in this order. The hook's text is returned
    // unchanged.
    for (WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Sync, WriteStep::Close,
                              WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        int reached = 0;
        store.before_step = [&](WriteStep now) -> Result<void> {
            ++reached;
            if (now == failing) {
                return fail("No space left on device (os error 28)");
            }
            return {};
        };
        auto done = set({{"inbox", Json::array({"lost"})}, {"lastDiagnostic", "x"}});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "No space left on device (os error 28)");
        EXPECT_EQ(reached, static_cast<int>(failing) + 1);
        EXPECT_EQ(read_bytes(file), before);
        EXPECT_EQ(listing(file.parent_path()), std::vector<std::string>{"device-state.json"});
    }
    // With the hook cleared the same store writes again, so a failed write does not block the next
    // one.
    store.before_step = {};
    EXPECT_TRUE(set({{"inbox", Json::array()}}));
}

TEST_F(DeviceState, AStalePendingFileIsNeverReadAndIsReplacedPrivately) {
    ASSERT_TRUE(set({{"inbox", Json::array({"real"})}}));
    // The pending file holds other content and looser permissions. Reads ignore it, so the token
    // lookup still finds no pairing.
    write_bytes(pending, R"({"inbox":["stale"],"pairing":{"token":"stolen"}})");
    fs::permissions(pending, fs::perms(0644));
    auto state = storage_get(social, store);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["inbox"], Json::array({"real"}));
    EXPECT_EQ(pairing_token(social, store).error(), "Pair this application with Maestrel first.");

    // The next write keeps the real content plus the new key, sets mode 0600 and removes the
    // pending file.
    ASSERT_TRUE(set({{"lastDiagnostic", "d"}}));
    EXPECT_EQ(read_bytes(file), R"({"inbox":["real"],"lastDiagnostic":"d"})");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(fs::exists(pending));
}

// Only a text at pairing.token counts; any other shape gives the not-paired error.
TEST_F(DeviceState, PairingTokenIsTheTextAtPairingToken) {
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"no pairing", R"({"inbox":[]})", std::nullopt},
        {"token not text", R"({"pairing":{"token":7}})", std::nullopt},
        {"pairing not an object", R"({"pairing":"tok"})", std::nullopt},
        {"paired", R"({"pairing":{"device_id":"d","token":"tok"}})", "tok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.file);
        auto token = pairing_token(social, store);
        if (c.token) {
            ASSERT_TRUE(token) << token.error();
            EXPECT_EQ(*token, *c.token);
        } else {
            EXPECT_EQ(token.error(), "Pair this application with Maestrel first.");
        }
    }
}

TEST_F(DeviceState, AnUnusableDataFolderIsReported) {
    // The folder callback's error is passed on unchanged by both reads and writes.
    store.data_dir = []() -> Result<fs::path> { return fail("cannot determine the folder"); };
    EXPECT_EQ(storage_get(social, store).error(), "cannot determine the folder");
    EXPECT_EQ(set({{"inbox", 1}}).error(), "cannot determine the folder");
}

// Every call is one read-modify-write under the lock: writers of different keys running at once
// never lose each other's changes.
TEST_F(DeviceState, ConcurrentUpdatesOfDifferentKeysAreAllKept) {
    // Six threads each set their own key to 1 through 20. A write built on a stale read would
    // restore an older value of another thread's key, leaving it below 20.
    const std::vector<std::string> keys = {"activePublication", "bindings", "inbox",
                                           "lastDiagnostic",    "pairing",  "publicationHistory"};
    constexpr int kRounds = 20;
    std::vector<std::thread> writers;
    for (const auto& key : keys) {
        writers.emplace_back([this, key] {
            for (int round = 1; round <= kRounds; ++round) {
                EXPECT_TRUE(set({{key, round}}));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    auto state = storage_get(social, store);
    ASSERT_TRUE(state);
    for (const auto& key : keys) {
        EXPECT_EQ((*state)[key], kRounds) << key;
    }
}

}  // namespace
}  // namespace orlaya::social
