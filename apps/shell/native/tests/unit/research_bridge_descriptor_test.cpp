/*
 * Tests how the research bridge reads its port and descriptor-file settings, writes the JSON
 * descriptor that tells clients where it listens and which token opens it, and deletes that file
 * on exit. Each DescriptorTest works in its own temporary folder. Each starts bridges with a
 * loader that fails every load, so only start-up, the file and the health route are exercised. The
 * checks cover member order and exact formatting, owner-only mode, truncation, takeover by a
 * second instance, link handling under each LinkPolicy, and the exact error strings that start-up
 * returns. The settings test changes the process environment and clears it again at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "research/research_bridge.h"
#include "research_bridge_client.h"
#include "temp_folder.h"

namespace orlaya::research {
namespace {

namespace fs = std::filesystem;

// A private folder for one test's descriptor files, removed afterwards.
class DescriptorTest : public ::testing::Test {
protected:
    // Loader for bridges that are never asked for a page; any call would return a failure result
    // instead of touching an engine.
    static PageLoader no_loads() {
        return [](const ResearchRequest&, uint64_t) -> Result<BridgeJson> {
            return fail("no page loads in this test");
        };
    }
    // Reads raw bytes, so formatting details such as the single final line feed can be compared
    // exactly.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The 07777 mask drops the file-type bits and keeps only permission, setuid/setgid and sticky
    // bits, so an owner read/write regular file compares equal to 0600.
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    // temp_ is declared before folder_ because members are initialised in declaration order;
    // folder_ reads temp_'s path, so swapping them would read an unconstructed TempFolder.
    TempFolder temp_{"orlaya-bridge"};
    fs::path folder_ = temp_.path();
};

// An unset value means port 0. At most one leading plus and any leading zeros are accepted.
// Whitespace, minus signs, hex, empty text and values above 65535 all fail with the same code. For
// example, "065535" gives 65535 and "65536" is refused.
TEST(ResearchBridgePort, AcceptsSixteenBitDecimalsOnly) {
    const std::pair<std::optional<std::string>, std::optional<uint16_t>> cases[] = {
        {std::nullopt, 0},       {"0", 0},
        {"8080", 8080},          {"+8080", 8080},
        {"065535", 65535},       {"abc", std::nullopt},
        {"70000", std::nullopt}, {"65536", std::nullopt},
        {"", std::nullopt},      {"+", std::nullopt},
        {"-1", std::nullopt},    {"++1", std::nullopt},
        {" 80", std::nullopt},   {"80 ", std::nullopt},
        {"0x50", std::nullopt},  {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto port = parse_bridge_port(text);
        // Unset input has no text to print, so failure messages label it "(unset)".
        std::string name = text.value_or("(unset)");
        if (expected) {
            ASSERT_TRUE(port.has_value()) << name << ": " << port.error();
            EXPECT_EQ(*port, *expected) << name;
        } else {
            ASSERT_FALSE(port.has_value()) << name;
            EXPECT_EQ(port.error(), "invalid_research_bridge_port") << name;
        }
    }
}

// Both a non-number and an out-of-range number must stop start-up before the descriptor is
// created, so the path stays absent.
TEST_F(DescriptorTest, RefusedPortsEndStartUpBeforeAnyFileIsWritten) {
    for (const char* port : {"abc", "70000"}) {
        auto path = folder_ / "bridge.json";
        auto bridge = start_research_bridge({.port = port, .descriptor_file = path}, no_loads());
        ASSERT_FALSE(bridge.has_value()) << port;
        EXPECT_EQ(bridge.error(), "invalid_research_bridge_port");
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(DescriptorTest, DescriptorTellsWhereAndHowToReachTheBridge) {
    // Neither parent folder exists, so start-up must create them before it writes the file.
    auto path = folder_ / "missing" / "parents" / "bridge.json";
    auto bridge = start_research_bridge({.descriptor_file = path}, no_loads());
    ASSERT_TRUE(bridge.has_value()) << bridge.error();

    std::string text = read(path);
    auto descriptor = nlohmann::ordered_json::parse(text);
    std::string endpoint = "http://127.0.0.1:" + std::to_string(bridge->port());
    // Re-dumping the parsed ordered_json with two-space indent plus one line feed must reproduce
    // the file byte for byte. ordered_json keeps the file's member order, so the member list below
    // can check that order.
    EXPECT_EQ(descriptor.dump(2) + "\n", text) << "pretty, two spaces, one final line feed";
    std::vector<std::string> members;
    for (const auto& [name, value] : descriptor.items()) {
        members.push_back(name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"version", "endpoint", "token", "pid",
                                                 "startedAtUnixMs", "engine"}));
    EXPECT_EQ(descriptor["version"], 1);
    EXPECT_EQ(descriptor["endpoint"], endpoint);
    EXPECT_EQ(descriptor["token"], bridge->token());
    EXPECT_EQ(descriptor["pid"], ::getpid());
    EXPECT_EQ(descriptor["engine"], "native-webview");
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // startedAtUnixMs must not be in the future and must fall within the minute before this check.
    EXPECT_LE(descriptor["startedAtUnixMs"].get<int64_t>(), now_ms);
    EXPECT_GT(descriptor["startedAtUnixMs"].get<int64_t>(), now_ms - 60000);
    EXPECT_EQ(mode_of(path), 0600u);

    // The token in the file opens the bridge.
    auto answer =
        testing::exchange(bridge->port(), "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " +
                                              descriptor["token"].get<std::string>() + "\r\n\r\n");
    // Only the token read back from the file is used, so a 200 here proves the file and the
    // running bridge agree.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

TEST_F(DescriptorTest, ExistingFileIsTruncatedAndMadeOwnerOnly) {
    auto path = folder_ / "bridge.json";
    // The 4096 filler bytes are longer than any descriptor, so parsing succeeds only if the old
    // contents were truncated; 0644 lets the test see the mode narrowed.
    write(path, std::string(4096, 'x'));
    ::chmod(path.c_str(), 0644);
    auto bridge = start_research_bridge({.descriptor_file = path}, no_loads());
    ASSERT_TRUE(bridge.has_value()) << bridge.error();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(nlohmann::json::parse(read(path))["token"], bridge->token());
}

// Each case starts a bridge in an inner scope, may overwrite the file while the bridge runs, then
// lets the bridge be destroyed. The file is removed only in the unchanged case; every replaced
// file, whether foreign JSON, broken JSON or a non-string token, is left byte for byte.
TEST_F(DescriptorTest, ExitRemovesTheDescriptorOnlyWhileItIsStillOurs) {
    const struct {
        const char* name;
        std::string replacement;  // empty: left as written
        bool removed;
    } cases[] = {
        {"ours", "", true},
        {"overwritten by another instance",
         R"({"version":1,"token":")" + std::string(64, 'a') + "\"}", false},
        {"not JSON", "{garbage", false},
        {"token of another type", R"({"token":7})", false},
    };
    for (const auto& c : cases) {
        auto path = folder_ / "bridge.json";
        {
            auto bridge = start_research_bridge({.descriptor_file = path}, no_loads());
            ASSERT_TRUE(bridge.has_value()) << bridge.error();
            // An empty replacement leaves the file as the bridge wrote it.
            if (!c.replacement.empty()) {
                write(path, c.replacement);
            }
        }
        EXPECT_EQ(fs::exists(path), !c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(read(path), c.replacement) << c.name;
        }
        // Clears whatever the case left, so the next case starts without a file.
        fs::remove(path);
    }
}

TEST_F(DescriptorTest, SecondInstanceTakesOverTheFileAndKeepsIt) {
    auto path = folder_ / "bridge.json";
    // Moving the bridge into an optional lets the test choose when each instance is destroyed by
    // calling reset.
    auto start = [&] {
        auto bridge = start_research_bridge({.descriptor_file = path}, no_loads());
        EXPECT_TRUE(bridge.has_value()) << bridge.error();
        return std::make_optional(std::move(*bridge));
    };
    auto first = start();
    auto second = start();
    // The second start overwrote the file with its own token, so destroying the first bridge must
    // leave the file in place; only the second bridge's exit removes it.
    first.reset();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(nlohmann::json::parse(read(path))["token"], second->token());
    second.reset();
    EXPECT_FALSE(fs::exists(path));
}

// Under Refuse, writing through the link must fail with the text for OS error 40 and leave the
// target's bytes untouched. Under Follow, the descriptor lands in the target file.
TEST_F(DescriptorTest, LinkAtTheDefaultPlaceIsNeverFollowed) {
    auto target = folder_ / "elsewhere.json";
    write(target, "precious");
    auto link = folder_ / "bridge.json";
    fs::create_symlink(target, link);
    auto descriptor = bridge_descriptor(1234, std::string(64, 'b'), 1, 2);

    auto refused = write_descriptor_file(link, descriptor, LinkPolicy::Refuse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read(target), "precious");

    // A place the user named is theirs to point anywhere.
    ASSERT_TRUE(write_descriptor_file(link, descriptor, LinkPolicy::Follow));
    EXPECT_EQ(read(target), descriptor.dump(2) + "\n");
}

TEST_F(DescriptorTest, StartUpFailuresCarryTheirReason) {
    // Port 0 binds an ephemeral loopback port that `taken` keeps open. Starting a bridge on that
    // same port must therefore fail, with the bind code followed by the OS message.
    auto taken = bind_loopback_listener(0);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    auto busy = start_research_bridge(
        {.port = std::to_string(taken->port()), .descriptor_file = folder_ / "a.json"}, no_loads());
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), "research_bridge_bind_failed: Address already in use (os error 98)");

    // A regular file named "file" cannot be a parent folder, so creating the descriptor beneath it
    // yields the text for OS error 20.
    write(folder_ / "file", "");
    auto unwritable =
        start_research_bridge({.descriptor_file = folder_ / "file" / "bridge.json"}, no_loads());
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), "Not a directory (os error 20)");
}

// The port is kept as raw text ("+4711"), not parsed at this stage. The variables are
// process-wide, so the test unsets them before it ends.
TEST(ResearchBridgeSettings, ReadFromTheEnvironment) {
    setenv(kBridgePortVariable, "+4711", 1);
    setenv(kBridgeFileVariable, "/somewhere/bridge.json", 1);
    auto set = bridge_settings_from_environment();
    EXPECT_EQ(set.port, "+4711");
    EXPECT_EQ(set.descriptor_file, fs::path("/somewhere/bridge.json"));

    // A value that is not valid UTF-8 reads as unset, just like an absent variable.
    setenv(kBridgePortVariable, "80\xFF", 1);  // not text: as if unset
    unsetenv(kBridgeFileVariable);
    auto unset = bridge_settings_from_environment();
    EXPECT_EQ(unset.port, std::nullopt);
    EXPECT_EQ(unset.descriptor_file, std::nullopt);
    unsetenv(kBridgePortVariable);
}

}  // namespace
}  // namespace orlaya::research
