/*
 * Exercises the host's temporary-upload action from request to disk: a request carries a filename
 * under one fixed folder and a base64 data URL. The host checks the name, then the payload, then
 * writes the decoded bytes under the fixture's cache directory and records an entry that the
 * search and remove actions read later. The strict base64 helpers are tested on their own first,
 * because the payload path depends on them. Each test gets a fresh SocialHostTest fixture, so the
 * first successful upload has id 1 and the shared counter can be read through social.next_id.
 */
#include <sys/stat.h>

#include "social/media_base64.h"
#include "social_files.h"
#include "social_fixture.h"

namespace orlaya::social {
namespace {

namespace fs = std::filesystem;

// Every accepted filename must start with this exact prefix; the cases below show that another
// folder, or the same folder in a different letter case, is refused as a wrong directory.
constexpr const char* kFolder = "Tamberlyx Social/Temporary Uploads/";
// A well-formed lower-case hexadecimal identifier in 8-4-4-4-12 groups; tests reuse it and change
// one character or the extension to reach each name check.
constexpr const char* kUuid = "123e4567-e89b-12d3-a456-426614174000";

// Prefixes the folder and does not check the rest, so traversal and nested names can be built for
// the negative cases, e.g. name("a/x.png") gives the folder followed by a/x.png.
std::string name(std::string_view rest) {
    return kFolder + std::string(rest);
}

// Wraps raw bytes with the ;base64, marker the host requires; data_url("ab") gives
// data:image/png;base64,YWI= because the encoder pads to a multiple of four characters.
std::string data_url(std::string_view bytes, std::string_view type = "image/png") {
    return "data:" + std::string(type) + ";base64," + base64_encode_padded(bytes);
}

class Uploads : public SocialHostTest {
protected:
    // Uploads land at this path joined with the upload name as given, folder included, so the file
    // for name(r) is cache / name(r).
    fs::path cache = folder.path() / "cache";
    // Returns the action's result unchanged, so a test can read the numeric id on success or the
    // error text on failure.
    Result<Json> download(const std::string& filename, const std::string& url) {
        return act("download", {{"filename", filename}, {"url", url}});
    }
};

TEST(MediaBase64, DecodesOnlyCanonicalPaddedText) {
    // Lengths zero to four cover every remainder modulo three, and the three-byte string with an
    // embedded NUL and a high byte checks that the length, not a terminator, bounds the data.
    for (const std::string& bytes :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        auto decoded = base64_decode_strict(base64_encode_padded(bytes));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytes);
    }
    EXPECT_EQ(base64_encode_padded("ab"), "YWI=");
    // Each text breaks one rule of the strict decoder: a missing pad, padding inside the text,
    // non-zero leftover bits in the last symbol, text after padding, a space, a trailing newline,
    // padding alone, and a character outside the standard alphabet.
    for (const char* bad : {"YWI", "YW=I", "YWJ=", "YQ==YQ==", "Y Q==", "YQ=\n", "====", "YWI-"}) {
        EXPECT_FALSE(base64_decode_strict(bad)) << bad;
    }
}

// The cases follow the order in which the host checks things: the name must be present and text,
// then in the folder, then an identifier with an allowed lower-case extension; only then is a url
// required, split at its comma, checked for type and base64 marker, and checked for a non-empty
// body.
TEST_F(Uploads, NamesAndPayloadsAreCheckedInOrder) {
    const std::string png = data_url("png");
    struct Case {
        const char* name;
        Json data;
        const char* error;
    };
    // Each later case carries valid earlier fields, so the expected message proves the earlier
    // checks passed; for example, every case that lacks a url already has an accepted name.
    const Case cases[] = {
        {"no filename", {{"url", png}}, "Missing upload name."},
        {"filename not text", {{"filename", 1}, {"url", png}}, "Missing upload name."},
        {"another folder",
         {{"filename", std::string("Uploads/") + kUuid + ".png"}},
         "Invalid upload directory."},
        {"the folder in another case",
         {{"filename", std::string("tamberlyx Social/Temporary Uploads/") + kUuid + ".png"}},
         "Invalid upload directory."},
        {"a four-letter extension",
         {{"filename", name(std::string(kUuid) + ".jpeg")}},
         "Invalid temporary upload name."},
        {"a webp extension",
         {{"filename", name(std::string(kUuid) + ".gif")}},
         "Invalid temporary upload name."},
        {"an upper-case extension",
         {{"filename", name(std::string(kUuid) + ".PNG")}},
         "Invalid temporary upload name."},
        {"a hyphen moved",
         {{"filename", name("123e456-7e89b-12d3-a456-426614174000.png")}},
         "Invalid temporary upload name."},
        {"a non-hex digit",
         {{"filename", name("123e4567-e89b-12d3-a456-42661417400g.png")}},
         "Invalid temporary upload name."},
        {"climbing out",
         {{"filename", name("../../../../../../../../../etc/x.png")}},
         "Invalid temporary upload name."},
        {"a nested folder",
         {{"filename", name(std::string("a/") + kUuid + ".png")}},
         "Invalid temporary upload name."},
        {"no url", {{"filename", name(std::string(kUuid) + ".png")}}, "Missing approved bytes."},
        {"no comma",
         {{"filename", name(std::string(kUuid) + ".png")}, {"url", "data:image/png;base64"}},
         "Invalid media bytes."},
        {"a webp image",
         {{"filename", name(std::string(kUuid) + ".png")}, {"url", data_url("x", "image/webp")}},
         "Unsupported upload size or type."},
        {"not base64-marked",
         {{"filename", name(std::string(kUuid) + ".png")}, {"url", "data:image/png,abcd"}},
         "Unsupported upload size or type."},
        {"an empty payload",
         {{"filename", name(std::string(kUuid) + ".png")}, {"url", "data:image/png;base64,"}},
         "Invalid media size."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of("download", c.data), c.error);
    }
    // YQ uses valid characters but lacks padding, so it passes the marker and length checks and
    // fails only in strict decoding; the message is matched only on the word base64.
    auto bad = download(name(std::string(kUuid) + ".png"), "data:image/png;base64,YQ");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("base64"), std::string::npos) << bad.error();
    // No refused request may create the folder or consume an id, which shows that every check runs
    // before any directory is made or the counter moves.
    EXPECT_FALSE(fs::exists(cache / kFolder));
    EXPECT_EQ(social.next_id.load(), 0u);
}

// Covers the accepted size range at its bounds (one byte, exactly kMaxMediaBytes, one byte more)
// and a payload refused on its encoded length alone.
TEST_F(Uploads, SizesFromOneByteToFiftyMebibytes) {
    // The media type is not compared with the extension.
    auto one =
        download(name("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.mp4"), data_url("x", "image/jpeg"));
    // Upper-case hex digits in the identifier are accepted even though an upper-case extension is
    // not.
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(*one, 1);

    std::string largest(kMaxMediaBytes, '\x5a');
    auto big = download(name(std::string(kUuid) + ".mp4"), data_url(largest, "video/mp4"));
    ASSERT_TRUE(big) << big.error();
    // The size on disk equals the decoded length, so the whole payload was written.
    EXPECT_EQ(fs::file_size(cache / name(std::string(kUuid) + ".mp4")), kMaxMediaBytes);

    largest.push_back('\x5a');
    auto over = download(name("00000000-0000-0000-0000-000000000000.jpg"), data_url(largest));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Invalid media size.");
    // The one-byte-over payload leaves no partial file, so the decoded size is checked before
    // anything is written.
    EXPECT_FALSE(fs::exists(cache / name("00000000-0000-0000-0000-000000000000.jpg")));

    // Far beyond the ceiling the length alone refuses it, before any decoding.
    std::string huge = "data:image/png;base64," + std::string(69'905'075, 'A');
    // This gets the early url-check message, not the decoded-size message, so the encoded length
    // is judged before decoding.
    EXPECT_EQ(download(name("00000000-0000-0000-0000-000000000000.png"), huge).error(),
              "Unsupported upload size or type.");
}

TEST_F(Uploads, TheRegistryRecordsEachFileAndSharesTheIdCounter) {
    const std::string file = name(std::string(kUuid) + ".png");
    auto id = download(file, data_url("bytes"));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, 1);
    fs::path written = cache / file;
    EXPECT_EQ(read_bytes(written), "bytes");

    // Search answers an array. The filename is the absolute written path, passed through Json so
    // the expected text is escaped the same way for any temporary directory.
    auto found = act("download_search", {{"id", 1}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dump(), R"([{"id":1,"filename":)" + Json(written.string()).dump() +
                                 R"(,"fileSize":5,"exists":true,"state":"complete",)"
                                 R"("danger":"safe","byExtensionId":"tamberlyx-native-social"}])");
    EXPECT_EQ(*act("download_search", {{"id", 2}}), Json::array());

    // Creating a tab takes id 2 from the same counter, so the next upload is numbered 3.
    auto tab = act("tabs_create", {{"url", "https://x.com/"}});
    ASSERT_TRUE(tab) << tab.error();
    auto next = download(name("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.jpg"), data_url("j"));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 3);
}

TEST_F(Uploads, TheSameNameTwiceFailsAndRegistersNothing) {
    const std::string file = name(std::string(kUuid) + ".png");
    ASSERT_TRUE(download(file, data_url("first")));
    auto again = download(file, data_url("second"));
    ASSERT_FALSE(again);
    // The message carries the OS error number for an existing file, and the first content is kept,
    // so the existing file is not replaced.
    EXPECT_EQ(again.error(), "File exists (os error 17)");
    EXPECT_EQ(read_bytes(cache / file), "first");
    EXPECT_EQ(*act("download_search", {{"id", 2}}), Json::array());
    // The counter stays at 1, so a failed write consumes no id.
    EXPECT_EQ(social.next_id.load(), 1u);
}

TEST_F(Uploads, ALinkPlantedAtTheNameIsNotWrittenThrough) {
    const std::string file = name(std::string(kUuid) + ".png");
    // The folder must exist before a link can be placed in it, because no upload has created it
    // yet.
    fs::create_directories((cache / file).parent_path());
    fs::path target = folder.path() / "target";
    write_bytes(target, "untouched");
    fs::create_symlink(target, cache / file);
    // The write does not follow the link, and the target outside the cache keeps its content.
    EXPECT_FALSE(download(file, data_url("evil")));
    EXPECT_EQ(read_bytes(target), "untouched");
}

TEST_F(Uploads, RemovalDeletesOnceAndKeepsTheRecord) {
    const std::string file = name(std::string(kUuid) + ".png");
    ASSERT_TRUE(download(file, data_url("x")));
    // Both calls succeed with a null result. Removing a file that vanished on its own fails (see
    // the last test), so the second call here is settled by the entry already marked missing and
    // does not touch the disk.
    for (int time = 0; time < 2; ++time) {
        auto removed = act("download_remove", {{"id", 1}});
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(*removed, nullptr);
    }
    EXPECT_FALSE(fs::exists(cache / file));
    auto found = act("download_search", {{"id", 1}});
    ASSERT_TRUE(found);
    // The entry outlives the file and now reports exists false.
    EXPECT_EQ((*found)[0]["exists"], false);

    struct Case {
        const char* name;
        const char* action;
        Json data;
        const char* error;
    };
    // Ids must be non-negative integers: the text "1" is refused even though entry 1 exists, and a
    // well-formed id with no entry gets its own message.
    const Case cases[] = {
        {"search without id", "download_search", Json::object(), "Invalid upload id."},
        {"search with a negative id", "download_search", {{"id", -1}}, "Invalid upload id."},
        {"remove with a text id", "download_remove", {{"id", "1"}}, "Invalid upload id."},
        {"remove an unknown id", "download_remove", {{"id", 9}}, "Unknown temporary upload."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.action, c.data), c.error);
    }
}

TEST_F(Uploads, AFileThatCannotBeRemovedStaysRegisteredAsExisting) {
    const std::string file = name(std::string(kUuid) + ".png");
    ASSERT_TRUE(download(file, data_url("x")));
    fs::remove(cache / file);
    auto failed = act("download_remove", {{"id", 1}});
    ASSERT_FALSE(failed);
    // Deleting the file outside the host makes removal fail with the OS not-found error.
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
    // The entry still says exists true, so the flag is cleared only after a delete succeeds.
    EXPECT_EQ((*act("download_search", {{"id", 1}}))[0]["exists"], true);
}

}  // namespace
}  // namespace orlaya::social
