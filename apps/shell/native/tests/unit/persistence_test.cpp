/*
 * Tests the document store on disk. save_store, load_store, save_tabs and load_tabs write and read
 * JSON files named after a store inside a data folder, and the PersistenceCommands fixture runs
 * the same operations as dispatched commands on the fake platform. Each test gets a fresh
 * temporary folder from the Persistence fixture. The helpers read, write and list raw bytes, so
 * tests check exact file contents, folder listings and file modes, not only loaded values. The
 * cases cover the file format, first start with no folder, damaged files, file-system errors,
 * store names, whole-file replacement, a write cut short by a file size limit in a child process,
 * and nesting depth.
 */
#include "storage/persistence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "commands/dispatcher.h"
#include "fake_platform.h"
#include "orlaya/os_error.h"
#include "temp_folder.h"

namespace orlaya {
namespace {

namespace fs = std::filesystem;
namespace fake = platform::fake;

std::string read_bytes(const fs::path& file) {
    // Binary mode returns the file's bytes unchanged, so expected texts with "\n" or invalid UTF-8
    // compare byte for byte.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& file, std::string_view text) {
    // `trunc` makes a shorter text replace a longer one completely. Tests use this to plant files
    // that a load then reads.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator gives no fixed order, so listings can be compared with
    // fixed vectors.
    std::sort(names.begin(), names.end());
    return names;
}

std::string nested_arrays(std::size_t depth) {
    // For example, depth 3 gives "[[[]]]", three nested arrays with the innermost empty.
    return std::string(depth, '[') + std::string(depth, ']');
}

// A fresh folder per test; `data` is where documents go and does not exist until a save.
class Persistence : public ::testing::Test {
protected:
    TempFolder folder{"orlaya-persistence"};
    fs::path root = folder.path();
    // Only a path; nothing creates it here. Tests that need the folder call create_directories,
    // and listing(root) shows whether a call created it.
    fs::path data = root / "data";
};

// Every case saves to the same "settings" store, so each save must replace the previous file.
// 9007199254740993 is above 2^53, which a double cannot hold exactly, so writing it back unchanged
// shows integers are not rounded.
TEST_F(Persistence, FilesArePrettyWithMembersInByteOrderAndNoFinalNewline) {
    struct Case {
        const char* name;
        Json document;
        std::string file;
    };
    const Case cases[] = {
        {"nested objects are sorted at every level", Json::parse(R"({"b":1,"a":{"d":2,"c":3}})"),
         "{\n  \"a\": {\n    \"c\": 3,\n    \"d\": 2\n  },\n  \"b\": 1\n}"},
        {"byte order puts capitals and _ before lower case",
         Json::parse(R"({"b":1,"a":2,"_":3,"B":4})"),
         "{\n  \"B\": 4,\n  \"_\": 3,\n  \"a\": 2,\n  \"b\": 1\n}"},
        {"empty containers stay on one line", Json::parse(R"({"list":[],"map":{}})"),
         "{\n  \"list\": [],\n  \"map\": {}\n}"},
        {"arrays keep their order and numbers their form",
         Json::parse(R"([3, 1.0, -2.5, 9007199254740993, "x", true, null])"),
         "[\n  3,\n  1.0,\n  -2.5,\n  9007199254740993,\n  \"x\",\n  true,\n  null\n]"},
        {"a bare text", Json("just text"), "\"just text\""},
        {"null", Json(nullptr), "null"},
        {"non-ASCII text stays UTF-8", Json::parse(R"({"title":"Grüße 🌍"})"),
         "{\n  \"title\": \"Grüße 🌍\"\n}"},
        {"control characters are escaped", Json("a\nb\"c"), "\"a\\nb\\\"c\""},
        {"invalid UTF-8 is replaced, not a failed save", Json(std::string("a\xff")),
         "\"a\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(save_store(data, "settings", c.document)) << c.name;
        EXPECT_EQ(read_bytes(data / "settings.json"), c.file) << c.name;
        auto loaded = load_store(data, "settings");
        ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
        // Loading must give back the same document that the expected file text parses to, so
        // format and round trip are checked together.
        EXPECT_EQ(*loaded, Json::parse(c.file)) << c.name;
    }
    ASSERT_TRUE(save_tabs(data, Json::parse(R"([{"id":"t1","kind":"web"}])")));
    // Tabs follow the same format and are written to "tabs.json".
    EXPECT_EQ(read_bytes(data / "tabs.json"),
              "[\n  {\n    \"id\": \"t1\",\n    \"kind\": \"web\"\n  }\n]");
}

TEST_F(Persistence, FirstStartReadsDefaultsAndTheFirstSaveCreatesTheFolder) {
    // Two missing levels, so the loads below face a path whose parents are missing too. The save
    // at 309 must create both levels.
    data = root / "missing" / "deeper";
    auto tabs = load_tabs(data);
    ASSERT_TRUE(tabs.has_value()) << tabs.error();
    // With no file, tabs load as an empty array and a store loads as null. Neither counts as an
    // error.
    EXPECT_EQ(*tabs, Json::array());
    auto settings = load_store(data, "settings");
    ASSERT_TRUE(settings.has_value()) << settings.error();
    EXPECT_TRUE(settings->is_null());
    EXPECT_FALSE(fs::exists(root / "missing")) << "a load must not create anything";

    ASSERT_TRUE(save_store(data, "settings", {{"blockTrackers", false}}));
    EXPECT_EQ(listing(data), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(*load_store(data, "settings"), Json({{"blockTrackers", false}}));
}

// Loads do not check the document's type. A text, a number, null or an array comes back exactly as
// written, for tabs and for stores alike.
TEST_F(Persistence, DocumentsOfAnyTypeComeBackAsTheFileHoldsThem) {
    fs::create_directories(data);
    for (const char* text : {R"({"tabs":[]})", R"("text")", "42", "null", "[]"}) {
        write_bytes(data / "tabs.json", text);
        write_bytes(data / "bookmarks.json", text);
        auto tabs = load_tabs(data);
        ASSERT_TRUE(tabs.has_value()) << text << ": " << tabs.error();
        EXPECT_EQ(*tabs, Json::parse(text)) << text;
        auto store = load_store(data, "bookmarks");
        ASSERT_TRUE(store.has_value()) << text;
        EXPECT_EQ(*store, Json::parse(text)) << text;
    }
}

TEST_F(Persistence, DamagedFilesFailWithTheParsersMessageAndStayUntouched) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a list cut short", "["},
        {"an empty file", ""},
        {"an object cut short", "{\n  \"a\": 1,\n  \"b\""},
        {"text after the document", "{\"a\": 1}\n}"},
        {"a trailing comma", "[1,]"},
        {"invalid UTF-8 inside a text", "[\"\xff\"]"},
        {"a byte-order mark and garbage", "\xef\xbb\xbfnope"},
    };
    fs::create_directories(data);
    for (const auto& c : cases) {
        std::string expected;
        // The expected message comes from the parser itself, so loads must pass its text on word
        // for word. The FAIL guards that each case really is invalid JSON.
        try {
            Json valid = Json::parse(c.text);
            FAIL() << c.name << " is valid JSON: " << valid.dump();
        } catch (const Json::parse_error& error) {
            expected = error.what();
        }
        write_bytes(data / "tabs.json", c.text);
        write_bytes(data / "session.json", c.text);
        auto tabs = load_tabs(data);
        ASSERT_FALSE(tabs.has_value()) << c.name;
        EXPECT_EQ(tabs.error(), expected) << c.name;
        // The message must give a position, so a user can find the damage in the file.
        EXPECT_NE(tabs.error().find("line "), std::string::npos) << c.name;
        auto store = load_store(data, "session");
        ASSERT_FALSE(store.has_value()) << c.name;
        EXPECT_EQ(store.error(), expected) << c.name;
        // A failed load leaves the damaged bytes in place, so nothing is lost before someone can
        // look at them.
        EXPECT_EQ(read_bytes(data / "tabs.json"), c.text) << c.name;
        EXPECT_EQ(read_bytes(data / "session.json"), c.text) << c.name;
    }
    write_bytes(data / "tabs.json", "[");
    EXPECT_EQ(load_tabs(data).error(),
              "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
              "while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

TEST_F(Persistence, FileSystemFailuresAreReportedNotTakenForMissingFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        int load_error;
        // The errors are compared with os_error_message(code), so each failure is reported as the
        // system's error text, not treated as a missing file.
        int save_error;  // 0: the save repairs the situation
    };
    const Case cases[] = {
        {"the file is a folder", [](const fs::path& d) { fs::create_directories(d / "tabs.json"); },
         EISDIR, EISDIR},
        {"the file is a link to itself",
         [](const fs::path& d) {
             fs::create_directories(d);
             // A relative link named "tabs.json" that points to itself. Loading it gives ELOOP,
             // but a save still succeeds and the next load reads the saved array.
             fs::create_symlink("tabs.json", d / "tabs.json");
         },
         ELOOP, 0},
        {"the data folder is a file", [](const fs::path& d) { write_bytes(d, "x"); }, ENOTDIR,
         ENOTDIR},
    };
    for (const auto& c : cases) {
        // Clears the previous case's folder, link or file so each arrangement starts from nothing.
        // The data folder case writes a plain file at `data` itself.
        fs::remove_all(data);
        c.arrange(data);
        auto loaded = load_tabs(data);
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(loaded.error(), os_error_message(c.load_error)) << c.name;
        auto saved = save_tabs(data, Json::array({"t"}));
        if (c.save_error == 0) {
            ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error();
            EXPECT_EQ(*load_tabs(data), Json::array({"t"})) << c.name;
        } else {
            ASSERT_FALSE(saved.has_value()) << c.name;
            EXPECT_EQ(saved.error(), os_error_message(c.save_error)) << c.name;
        }
    }
}

TEST_F(Persistence, StoreNamesOutsideTheAlphabetAreRefusedWithoutTouchingAnyFile) {
    // Accepted names seem to use only lower-case ASCII letters, digits and "-": "browsing_history"
    // is refused while "browsing-history" passes. The three-argument std::string keeps the NUL
    // inside "a\0b".
    const std::string refused[] = {
        "",
        "../x",
        "a/b",
        "/etc/passwd",
        "Settings",
        ".",
        "..",
        "a.b",
        "a b",
        "gr\xc3\xbc\xc3\x9f",
        "tabs\n",
        std::string("a\0b", 3),
        "browsing_history",
    };
    fs::create_directories(data);
    for (const auto& name : refused) {
        auto saved = save_store(data, name, {{"x", 1}});
        ASSERT_FALSE(saved.has_value()) << name;
        EXPECT_EQ(saved.error(), "Invalid store name: " + name);
        auto loaded = load_store(data, name);
        ASSERT_FALSE(loaded.has_value()) << name;
        EXPECT_EQ(loaded.error(), "Invalid store name: " + name);
    }
    // Only the folder made at 421 exists, so no refused name such as "../x" or "/etc/passwd" wrote
    // a file anywhere.
    EXPECT_EQ(listing(root), std::vector<std::string>{"data"});
    EXPECT_TRUE(listing(data).empty());

    for (const char* name : {"settings", "browsing-history", "audit-log", "x", "0-9", "-"}) {
        ASSERT_TRUE(save_store(data, name, {{"name", name}})) << name;
        EXPECT_EQ(*load_store(data, name), Json({{"name", name}})) << name;
    }
}

TEST_F(Persistence, SavesReplaceWholeFilesPrivatelyAndLeaveNoTemporaryFiles) {
    mode_t mask = ::umask(0);  // the mode must not depend on the caller's mask
    // A four-item document is saved first and a one-item document second. If the second save
    // rewrote the file in place without shortening it, bytes of the first would remain after it,
    // and the check at 444 would fail.
    ASSERT_TRUE(save_store(data, "audit-log", Json::array({"one", "two", "three", "four"})));
    ASSERT_TRUE(save_store(data, "audit-log", Json::array({"1"})));
    ::umask(mask);
    EXPECT_EQ(read_bytes(data / "audit-log.json"), "[\n  \"1\"\n]");
    EXPECT_EQ(listing(data), std::vector<std::string>{"audit-log.json"});
    struct stat info {};
    ASSERT_EQ(::stat((data / "audit-log.json").c_str(), &info), 0);
    // With the mask at 0, any permission bits not set by the save would show here. Only owner read
    // and write are allowed.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Persistence, ASaveThatCannotBeMovedIntoPlaceLeavesNoTemporaryFile) {
    // "tabs.json" is a folder that is not empty, so the finished save cannot take its place. The
    // listings then show that only that folder remains, with its contents untouched.
    fs::create_directories(data / "tabs.json" / "inside");
    auto saved = save_tabs(data, Json::array());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), os_error_message(EISDIR));
    EXPECT_EQ(listing(data), std::vector<std::string>{"tabs.json"});
    EXPECT_EQ(listing(data / "tabs.json"), std::vector<std::string>{"inside"});
}

// Runs a save in a child process whose files may not grow past `limit` bytes, so the write fails
// part-way as on a full disk; answers the save's error text.
std::string save_with_file_size_limit(const fs::path& folder, const Json& document, rlim_t limit) {
    int pipe_ends[2];
    // Used to send the child's error text back to this process, since the child's memory is
    // separate.
    if (::pipe(pipe_ends) != 0) {
        return "pipe failed";
    }
    pid_t child = ::fork();
    // In the child, SIGXFSZ is ignored so that writing past the limit fails with EFBIG instead of
    // killing the process. _exit then ends the child without running exit handlers or static
    // destructors.
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Reads the current limits first so that only the soft limit changes and the hard limit
        // stays as it was.
        rlimit limits{};
        ::getrlimit(RLIMIT_FSIZE, &limits);
        limits.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &limits);
        auto saved = save_store(folder, "browsing-history", document);
        std::string message = saved ? "saved" : saved.error();
        (void)!::write(pipe_ends[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string message;
    char buffer[256];
    ssize_t count;
    // Reads until end of file. End of file comes only after the child exits and this process has
    // closed its own write end, which it does just above.
    while ((count = ::read(pipe_ends[0], buffer, sizeof(buffer))) > 0) {
        message.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
    // Waits for the child so it does not linger as a zombie. The exit status is not checked; the
    // message decides the result.
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

TEST_F(Persistence, AWriteFailingPartWayLeavesThePreviousFileIntactAndReadable) {
    Json before = Json::array({{{"id", "h1"}, {"url", "https://example.org/"}}});
    ASSERT_TRUE(save_store(data, "browsing-history", before));
    std::string previous = read_bytes(data / "browsing-history.json");

    Json after = Json::array();
    for (int i = 0; i < 200; ++i) {
        after.push_back({{"id", i}, {"url", "https://example.org/"}});
    }
    // Guards the test: the new document must exceed the 4096-byte limit, or the save could succeed
    // and the test would prove nothing.
    ASSERT_GT(serialize_document(after).size(), 4096u);
    EXPECT_EQ(save_with_file_size_limit(data, after, 4096), os_error_message(EFBIG));

    // After the failed save, the old bytes, the old document and a clean listing must all remain.
    // A partly written file or a leftover temporary file would break one of these.
    EXPECT_EQ(read_bytes(data / "browsing-history.json"), previous);
    EXPECT_EQ(*load_store(data, "browsing-history"), before);
    EXPECT_EQ(listing(data), std::vector<std::string>{"browsing-history.json"});
}

TEST_F(Persistence, DocumentsNestedTooDeeplyAreRefusedInsteadOfExhaustingTheStack) {
    // 512 is the deepest accepted nesting. Loading 200000 levels must give this message instead of
    // overflowing the stack while parsing.
    const std::string refused = "Document nested more than 512 levels deep";
    fs::create_directories(data);
    write_bytes(data / "tabs.json", nested_arrays(200000));
    auto loaded = load_tabs(data);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), refused);

    write_bytes(data / "tabs.json", nested_arrays(512));
    EXPECT_TRUE(load_tabs(data).has_value());

    // Saving is held to the same limit as loading: 513 levels is refused, and the 512-level file
    // from before stays on disk.
    auto saved = save_tabs(data, Json::parse(nested_arrays(513)));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), refused);
    EXPECT_EQ(read_bytes(data / "tabs.json"), nested_arrays(512));
}

// The commands, through the dispatcher, on the fake platform's data folder.
class PersistenceCommands : public Persistence {
protected:
    void SetUp() override {
        Persistence::SetUp();
        fake::reset();
        {
            auto held = fake::lock();
            // The braces release the fake platform's lock before registration, and data_dir points
            // the commands at this test's folder.
            fake::state().data_dir = data;
        }
        ASSERT_TRUE(register_persistence_commands(registry));
    }
    void TearDown() override {
        // Resetting again keeps this test's data folder from reaching the next test that uses the
        // fake platform.
        fake::reset();
        Persistence::TearDown();
    }

    // Synchronous commands answer before dispatch returns.
    Result<Json> call(std::string_view name, const Json& args) {
        std::optional<Result<Json>> answer;
        dispatch(registry, pool, {"main"}, name, args, [&](Result<Json> r) { answer = r; });
        EXPECT_TRUE(answer.has_value()) << name << " did not answer synchronously";
        // If no answer arrived, the EXPECT has already failed the test; returning fail("no
        // answer") still gives the caller a value to inspect.
        return answer.value_or(fail("no answer"));
    }

    CommandRegistry registry;
    TaskPool pool{1};
};

TEST_F(PersistenceCommands, AllFourAreSynchronousAndRoundTrip) {
    for (const char* name : {"load_tabs", "save_tabs", "load_store", "save_store"}) {
        ASSERT_NE(registry.find(name), nullptr) << name;
        EXPECT_EQ(registry.find(name)->mode, Mode::Sync) << name;
    }
    // load_tabs accepts null or an empty object as arguments, and a missing file still answers
    // with an empty array.
    EXPECT_EQ(*call("load_tabs", nullptr), Json::array());
    EXPECT_TRUE(call("load_store", {{"name", "settings"}})->is_null());

    Json tabs = Json::parse(R"([{"id":"t1","url":"https://example.org/"}])");
    EXPECT_TRUE(call("save_tabs", {{"tabs", tabs}})->is_null());
    EXPECT_EQ(*call("load_tabs", Json::object()), tabs);

    EXPECT_TRUE(call("save_store", {{"name", "session"}, {"data", nullptr}})->is_null());
    // A null `data` is stored as the text "null", not refused as a missing argument.
    EXPECT_EQ(read_bytes(data / "session.json"), "null");
    EXPECT_EQ(listing(data), (std::vector<std::string>{"session.json", "tabs.json"}));
}

TEST_F(PersistenceCommands, BadArgumentsAnswerTextAndWriteNothing) {
    struct Case {
        const char* name;
        const char* command;
        Json args;
        std::string error_mentions;
    };
    // Each error must name the faulty argument or repeat the refused store name.
    const Case cases[] = {
        {"save_tabs without tabs", "save_tabs", Json::object(), "`tabs`"},
        {"save_store without data", "save_store", {{"name", "settings"}}, "`data`"},
        {"save_store with a numeric name", "save_store", {{"name", 7}, {"data", 1}}, "`name`"},
        {"load_store without name", "load_store", Json::object(), "`name`"},
        {"save_store leaving the folder",
         "save_store",
         {{"name", "../escape"}, {"data", 1}},
         "Invalid store name: ../escape"},
        {"load_store with a capital",
         "load_store",
         {{"name", "Settings"}},
         "Invalid store name: Settings"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.args);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_NE(answer.error().find(c.error_mentions), std::string::npos)
            << c.name << ": " << answer.error();
    }
    // Not even the data folder exists, so every bad call was refused before touching the disk.
    EXPECT_EQ(listing(root), std::vector<std::string>{});
}

TEST_F(PersistenceCommands, WithoutADataFolderTheWorkingDirectoryIsUsed) {
    {
        auto held = fake::lock();
        fake::state().data_dir.clear();
    }
    fs::path previous = fs::current_path();
    // The working directory belongs to the whole process. It is restored at 613, before any ASSERT
    // below could return early and leave it changed.
    fs::current_path(root);
    auto saved = call("save_tabs", {{"tabs", Json::array({"t"})}});
    auto stored = call("save_store", {{"name", "settings"}, {"data", {{"a", 1}}}});
    auto loaded = call("load_store", {{"name", "settings"}});
    fs::current_path(previous);

    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(stored.has_value()) << stored.error();
    // With no data folder set, the files land directly in the working directory.
    EXPECT_EQ(listing(root), (std::vector<std::string>{"settings.json", "tabs.json"}));
    EXPECT_EQ(read_bytes(root / "tabs.json"), "[\n  \"t\"\n]");
    EXPECT_EQ(*loaded, Json({{"a", 1}}));
}

}  // namespace
}  // namespace orlaya
