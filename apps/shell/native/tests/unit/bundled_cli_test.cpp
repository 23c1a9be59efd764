/*
 * Tests the bundled CLI installer inside throwaway home folders. Resources builds a resource
 * folder holding a gzip tar archive of a shell-script tool and a fake runtime that hands its
 * arguments to /bin/sh. It records both files' SHA-256 digests in a CliInstallSetup, which tests
 * then pass to install_bundled_cli, bundled_cli_status or locate_cli_archive. The setup's rename
 * hook lets tests record or fail single renames, so the staging, backup and restore steps can be
 * observed. Most tests check both the returned message and what is left on disk beside the managed
 * root; the last one installs the real archive from the build resources.
 */
#include "cli/bundled_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "temp_home.h"

namespace orlaya {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are created first. With executable set, the mode becomes exactly owner
// rwx (0700), replacing any other bits, which the scripts need in order to run.
void write_file(const fs::path& file, const std::string& text, bool executable = false) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    if (executable) {
        fs::permissions(file, fs::perms::owner_all);
    }
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// the failed stream supplies no characters.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names are sorted so that comparisons do not depend on the order in which the directory is
// iterated.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A resource folder the tests build: the "runtime" hands the entry point to the system shell,
// so a tool is a shell script printing `version_line`.
struct Resources {
    TempHome home;
    fs::path dir = home.path / "app-resources";
    CliInstallSetup setup;
    // The clock hook hands out 1000, 1001, 1002 and so on, a different value on each call.
    std::atomic<uint64_t> ticks{1000};

    explicit Resources(const std::string& version_line = "2.1.4") {
        write_file(dir / "cli-runtime/node", "#!/bin/sh\nexec /bin/sh \"$@\"\n", true);
        pack(version_line);
        setup.resource_dir = dir;
        setup.fallback_dir = home.path / "no-source-tree";
        // The digests are taken after packing, so the setup matches the files exactly. Spoiling a
        // file afterwards, for example by appending a byte, breaks that match. The dereference
        // assumes hashing succeeded.
        setup.archive_digest = *file_sha256(dir / kCliArchiveName);
        setup.runtime_digest = *file_sha256(dir / "cli-runtime/node");
        setup.managed_root = managed_cli_root(home.path.c_str());
        setup.path_variable = std::nullopt;
        setup.clock = [this] { return ticks++; };
        // The default hook only forwards to std::filesystem::rename. Tests swap it to log or fail
        // individual renames.
        setup.rename = [](const fs::path& from, const fs::path& to, std::error_code& error) {
            fs::rename(from, to, error);
        };
    }

    // The source tree is rebuilt from nothing and tar is run with -C, so the archive's single top
    // entry is package/. A failing ASSERT here returns only from pack, not from the calling test.
    void pack(const std::string& version_line) {
        fs::path source = home.path / "tool-source";
        fs::remove_all(source);
        write_file(source / "package/public-dist/index.mjs", "echo '" + version_line + "'\n");
        write_file(source / "package/package.json", "{}\n");
        std::string command = "/usr/bin/tar -czf '" + (dir / kCliArchiveName).string() + "' -C '" +
                              source.string() + "' package";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // root() dereferences managed_root, so it is valid only while that is set. parent() is the
    // folder tests inspect for leftover staging or backup folders.
    fs::path root() const { return *setup.managed_root; }
    fs::path parent() const { return root().parent_path(); }
};

// The expected values are fixed hex digests. The 200000-byte file forces more than one read block.
// A missing file reports the OS message together with its error number.
TEST(FileDigest, Sha256OfKnownContentsAndErrors) {
    TempHome home;
    write_file(home.path / "abc", "abc");
    EXPECT_EQ(file_sha256(home.path / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Larger than one 64 KiB block.
    write_file(home.path / "big", std::string(200000, 'a'));
    EXPECT_EQ(file_sha256(home.path / "big"),
              "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
    EXPECT_EQ(file_sha256(home.path / "missing").error(), "No such file or directory (os error 2)");
}

// Files are added from lowest to highest priority. After each addition the newest file must be the
// one returned, so the final order from highest priority is: three levels up, one level up,
// resources inside, the resource folder itself, then the fallback.
TEST(ArchiveLookup, CandidatesInOrder) {
    TempHome home;
    fs::path r = home.path / "r";
    CliInstallSetup setup;
    setup.resource_dir = r;
    setup.fallback_dir = home.path / "source";
    struct Case {
        const char* name;
        fs::path present;
    };
    // Each row adds a file that must win over every file added before it.
    const Case cases[] = {
        {"development fallback", setup.fallback_dir / kCliArchiveName},
        {"resource folder itself", r / kCliArchiveName},
        {"resources inside", r / "resources" / kCliArchiveName},
        {"one level up", r / "_up_" / "resources" / kCliArchiveName},
        {"three levels up", r / "_up_/_up_/_up_" / "resources" / kCliArchiveName},
    };
    EXPECT_EQ(locate_cli_archive(setup), std::nullopt);
    for (const auto& c : cases) {
        write_file(c.present, "x");
        EXPECT_EQ(locate_cli_archive(setup), c.present) << c.name;
    }
    // With no resource folder only the fallback is a candidate, even though every higher-priority
    // file still exists.
    setup.resource_dir.reset();
    EXPECT_EQ(locate_cli_archive(setup), setup.fallback_dir / kCliArchiveName);
}

// The installed folder is named after the version, so entries(parent) listing only "2.1.4" means
// that no staging folder was left behind.
TEST(Installer, InstallsVerifiedToolWithWrappers) {
    Resources resources;
    auto installed = install_bundled_cli(resources.setup);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed,
              "Installed verified CLI 2.1.4 with its private Node runtime. No separate Node/npm "
              "installation is needed.");
    fs::path root = resources.root();
    EXPECT_EQ(entries(root), (std::vector<std::string>{"node", "node_modules", "tamberlyx",
                                                       "tamberlyx-chat", "tbx"}));
    EXPECT_TRUE(fs::exists(root / "node_modules/tamberlyx-cli/public-dist/index.mjs"));
    // Masking with 07777 drops the file-type bits, so each wrapper and the copied runtime must
    // have exactly mode 0700.
    for (const char* name : {"tamberlyx", "tbx", "tamberlyx-chat", "node"}) {
        struct stat info {};
        ASSERT_EQ(stat((root / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << name;
    }
    // The wrapper finds its own folder with cd and pwd, so it works from any working directory.
    // Clearing CDPATH stops cd from printing a path into base. Arguments pass through unchanged
    // via "$@".
    std::string wrapper = read_file(root / "tbx");
    EXPECT_EQ(wrapper.size(), 150u);
    EXPECT_EQ(wrapper,
              "#!/bin/sh\n"
              "base=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 1\n"
              "exec \"$base/node\" \"$base/node_modules/tamberlyx-cli/public-dist/index.mjs\" "
              "\"$@\"\n");
    // Only the installation is left beside it.
    EXPECT_EQ(entries(resources.parent()), std::vector<std::string>{"2.1.4"});

    // dump() fixes the key order in the comparison. The reported path is the main wrapper inside
    // the managed root.
    auto status = bundled_cli_status(resources.setup);
    EXPECT_EQ(to_json(status).dump(),
              R"({"version":"2.1.4","available":true,"installed":true,"verified":true,)"
              R"("installedVersion":"2.1.4","path":")" +
                  (root / "tamberlyx").string() + R"(","current":true})");
}

// Each case spoils a fresh Resources in one way. It expects the exact error text and a parent
// folder that is missing or empty, so a refused install leaves no partial files.
TEST(Installer, RefusalsLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(Resources&)> spoil;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing archive", [](Resources& r) { fs::remove(r.dir / kCliArchiveName); },
         "Bundled Tamberlyx CLI package is missing."},
        {"modified archive",
         [](Resources& r) { std::ofstream(r.dir / kCliArchiveName, std::ios::app) << "x"; },
         "Bundled Tamberlyx CLI checksum verification failed."},
        {"modified runtime",
         [](Resources& r) { std::ofstream(r.dir / "cli-runtime/node", std::ios::app) << "#"; },
         "Bundled CLI or Node runtime checksum mismatch."},
        {"missing runtime", [](Resources& r) { fs::remove(r.dir / "cli-runtime/node"); },
         "No such file or directory (os error 2)"},
        {"no HOME", [](Resources& r) { r.setup.managed_root = managed_cli_root(nullptr); },
         "Cannot locate your private application folder."},
        {"relative HOME", [](Resources& r) { r.setup.managed_root = managed_cli_root("home/u"); },
         "Cannot locate your private application folder."},
        {"no resource folder",
         [](Resources& r) {
             // The copied archive is still found through the fallback, so the failure can only
             // come from the missing resource folder, whose recorded error is returned word for
             // word.
             fs::copy_file(r.dir / kCliArchiveName, r.setup.fallback_dir / kCliArchiveName);
             r.setup.resource_dir.reset();
             r.setup.resource_error = "cannot determine the executable's folder";
         },
         "cannot determine the executable's folder"},
        {"tar cannot start", [](Resources& r) { r.setup.tar = "/nonexistent/tar"; },
         "No such file or directory (os error 2)"},
        {"extraction fails", [](Resources& r) { r.setup.tar = "/bin/false"; },
         "Verified CLI archive could not be extracted."},
    };
    for (const auto& c : cases) {
        Resources resources;
        // The fallback folder is created so that the copy in the "no resource folder" case has
        // somewhere to go.
        fs::create_directories(resources.setup.fallback_dir);
        c.spoil(resources);
        auto installed = install_bundled_cli(resources.setup);
        ASSERT_FALSE(installed.has_value()) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        // The parent is recomputed from the home path because some cases clear or replace
        // managed_root.
        fs::path parent = managed_cli_root(resources.home.path.c_str())->parent_path();
        EXPECT_TRUE(!fs::exists(parent) || fs::is_empty(parent)) << c.name;
    }
}

// The staged tool prints line when it is run. Only the bare version, optionally with a leading
// "v", passes; extra words or a different version are refused and nothing remains.
TEST(Installer, StagedToolMustReportTheBareVersion) {
    struct Case {
        const char* name;
        const char* line;
        bool accepted;
    };
    const Case cases[] = {
        {"bare", "2.1.4", true},
        {"with v", "v2.1.4", true},
        {"with the product name", "Tamberlyx CLI 2.1.4", false},
        {"older", "2.0.0", false},
    };
    for (const auto& c : cases) {
        Resources resources(c.line);
        auto installed = install_bundled_cli(resources.setup);
        EXPECT_EQ(installed.has_value(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(installed.error(), "The installed CLI version could not be verified.")
                << c.name;
            EXPECT_TRUE(fs::is_empty(resources.parent())) << c.name;
        }
    }
}

// Exactly two renames go through the hook. First the old root moves to a ".orlaya-previous-"
// backup, then the process-tagged staging folder moves into place. Afterwards the old contents and
// the backup are both gone.
TEST(Installer, SecondInstallationReplacesTheFirstThroughABackup) {
    Resources resources;
    ASSERT_TRUE(install_bundled_cli(resources.setup));
    write_file(resources.root() / "old-marker", "old");
    std::vector<std::pair<fs::path, fs::path>> renames;
    resources.setup.rename = [&](const fs::path& from, const fs::path& to, std::error_code& e) {
        renames.emplace_back(from, to);
        fs::rename(from, to, e);
    };
    ASSERT_TRUE(install_bundled_cli(resources.setup));
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0].first, resources.root());
    EXPECT_TRUE(renames[0].second.filename().string().starts_with(".orlaya-previous-"));
    EXPECT_TRUE(renames[1].first.filename().string().starts_with(".orlaya-install-" +
                                                                 std::to_string(getpid()) + "-"));
    EXPECT_FALSE(fs::exists(resources.root() / "old-marker"));
    EXPECT_EQ(entries(resources.parent()), std::vector<std::string>{"2.1.4"});
}

// Only the final move of the staging folder fails. The old installation must come back from its
// backup with its marker intact, and no staging or backup folder may remain.
TEST(Installer, FailedFinalRenameRestoresTheOldInstallation) {
    Resources resources;
    ASSERT_TRUE(install_bundled_cli(resources.setup));
    write_file(resources.root() / "old-marker", "old");
    resources.setup.rename = [](const fs::path& from, const fs::path& to, std::error_code& e) {
        if (from.filename().string().starts_with(".orlaya-install-")) {
            e = std::make_error_code(std::errc::permission_denied);
            return;
        }
        fs::rename(from, to, e);
    };
    auto installed = install_bundled_cli(resources.setup);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(resources.root() / "old-marker"), "old");
    EXPECT_EQ(entries(resources.parent()), std::vector<std::string>{"2.1.4"});
}

TEST(Status, ToolsOnPathInOrder) {
    Resources resources;
    fs::path bin = resources.home.path / "bin";
    // Each call writes an executable tamberlyx script into bin/<folder> and returns that folder as
    // one PATH entry.
    auto tool = [&](const char* folder, const std::string& body) {
        write_file(bin / folder / "tamberlyx", "#!/bin/sh\n" + body + "\n", true);
        return (bin / folder).string();
    };
    std::string failing = tool("failing", "echo 2.1.4; exit 1");
    std::string prefixed = tool("prefixed", "echo 'Tamberlyx CLI v2.1.4'");
    std::string older = tool("older", "echo '  2.0.0  '");
    std::string blank = tool("blank", "echo 'Tamberlyx CLI vv'");
    std::string not_file = (bin / "dir").string();
    fs::create_directories(bin / "dir/tamberlyx");
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> version;
        std::optional<std::string> found;
        bool current;
    };
    // These cases expect PATH to be searched in order. A "... CLI v" prefix and surrounding spaces
    // are removed. A tool that exits non-zero is skipped even when it prints the right version. A
    // folder named like the tool, or a version left empty, is skipped too. current is true only
    // for 2.1.4.
    const Case cases[] = {
        {"prefix removed", prefixed, "2.1.4", prefixed + "/tamberlyx", true},
        {"installed but older", older, "2.0.0", older + "/tamberlyx", false},
        {"failing tool is skipped", failing + ":" + older, "2.0.0", older + "/tamberlyx", false},
        {"empty version is skipped", blank + ":" + not_file + ":" + prefixed, "2.1.4",
         prefixed + "/tamberlyx", true},
        {"nothing found", failing, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        resources.setup.path_variable = c.path;
        auto status = bundled_cli_status(resources.setup);
        EXPECT_EQ(status.installed, c.version.has_value()) << c.name;
        EXPECT_EQ(status.installed_version, c.version) << c.name;
        EXPECT_EQ(status.path, c.found) << c.name;
        EXPECT_EQ(status.current, c.current) << c.name;
        // available and verified describe the bundled archive, so changing PATH does not affect
        // them.
        EXPECT_TRUE(status.available && status.verified) << c.name;
    }
    // Without a managed root only PATH is searched; a modified archive is not verified.
    resources.setup.managed_root.reset();
    // The appended byte makes the archive's digest differ from setup.archive_digest: it is still
    // available, but no longer verified.
    std::ofstream(resources.dir / kCliArchiveName, std::ios::app) << "x";
    resources.setup.path_variable = older;
    auto status = bundled_cli_status(resources.setup);
    EXPECT_TRUE(status.available);
    EXPECT_FALSE(status.verified);
    EXPECT_EQ(status.installed_version, "2.0.0");
    fs::remove(resources.dir / kCliArchiveName);
    EXPECT_FALSE(bundled_cli_status(resources.setup).available);
}

// The archive and runtime this build delivers: after installation the wrapper runs the tool
// with the private runtime.
TEST(Installer, RealBundledToolRunsThroughItsWrapper) {
    TempHome home;
    // The default setup is used, with only the resource folder and the managed root redirected, so
    // the install lands inside the temporary home.
    CliInstallSetup setup = default_cli_setup();
    setup.resource_dir = ORLAYA_BUILD_RESOURCES;
    setup.managed_root = managed_cli_root(home.path.c_str());
    auto installed = install_bundled_cli(setup);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    fs::path root = *setup.managed_root;
    // PATH offers the wrapper its dirname and no runtime, so only the private one can run it.
    fs::create_directories(home.path / "bin");
    fs::create_symlink("/usr/bin/dirname", home.path / "bin/dirname");
    std::string path = "PATH='" + (home.path / "bin").string() + "' ";
    // env -i leaves PATH as the only variable, so nothing from the test's own environment reaches
    // the wrapper. Output goes to a file that is read back below.
    std::string command = "env -i " + path + "'" + (root / "tamberlyx").string() +
                          "' --version > '" + (home.path / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(home.path / "out"), "2.1.4\n");
    command = "env -i " + path + "'" + (root / "tbx").string() + "' --help > '" +
              (home.path / "help").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Finding "whoami" in the help text shows that the real tool ran, not just the wrapper.
    EXPECT_NE(read_file(home.path / "help").find("whoami"), std::string::npos);
}

}  // namespace
}  // namespace orlaya
