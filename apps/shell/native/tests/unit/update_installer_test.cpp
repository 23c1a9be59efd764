/*
 * Runs install_package against real folders. Each test builds an old installation and a packed new
 * tree beside it, then installs with the default seams or with one seam replaced. It compares
 * snapshots of the installation and of its parent folder. Success must replace the whole tree, and
 * any refusal or injected failure must leave the parent as it was, package included.
 */
#include <gtest/gtest.h>

#include "update_files.h"
#include "updates/installer.h"

namespace orlaya::updates {
namespace {

namespace fs = std::filesystem;
using testing::make_package;
using testing::read_file;
using testing::snapshot;
using testing::write_file;

// The old tree has a file and a symlink that the package lacks, so an install that merged instead
// of replacing would keep old-only.txt or launcher and fail the snapshot comparison.
struct Installation {
    TempFolder parent{"orlaya-update"};
    fs::path install_dir = parent.path() / "orlaya-browser";
    fs::path package = parent.path() / "package.tar.gz";

    Installation() {
        write_file(install_dir / "orlaya-browser", "old binary");
        write_file(install_dir / "share" / "old-only.txt", "old resource");
        fs::create_symlink("orlaya-browser", install_dir / "launcher");
        // The source tree is built in its own TempFolder rather than under parent.path(), so the
        // parent holds only the installation and the package.
        TempFolder source{"orlaya-update"};
        write_file(source.path() / "orlaya-browser", "new binary");
        write_file(source.path() / "share" / "new-only.txt", "new resource");
        write_file(package, make_package(source.path()));
    }
};

TEST(UpdateInstaller, ReplacesTheInstallationWithThePackageAndLeavesNothingBeside) {
    Installation fixture;
    auto installed = install_package(fixture.package, fixture.install_dir, default_install_seams());
    ASSERT_TRUE(installed) << installed.error();
    // Three entries lie inside the installation, and the installation folder and the package are
    // two more, so any leftover staging or backup folder would make the count six.
    EXPECT_EQ(snapshot(fixture.install_dir),
              (std::map<std::string, std::string>{{"orlaya-browser", "new binary"},
                                                  {"share", "<dir>"},
                                                  {"share/new-only.txt", "new resource"}}));
    // Only what was there before: the installation and the package the caller owns.
    EXPECT_EQ(snapshot(fixture.parent.path()).size(), 3u + 2u);
}

TEST(UpdateInstaller, AFirstInstallationCreatesTheFolder) {
    Installation fixture;
    // The target lies two levels under a missing folder, so success shows that the installer
    // creates every missing parent.
    fs::remove_all(fixture.install_dir);
    auto target = fixture.parent.path() / "new" / "place";
    ASSERT_TRUE(install_package(fixture.package, target, default_install_seams()));
    EXPECT_EQ(read_file(target / "orlaya-browser"), "new binary");
}

// Every step that can fail, failed in turn: the old installation stays byte for byte and the
// parent folder holds exactly what it held before.
TEST(UpdateInstaller, AFailureAtAnyStepLeavesThePreviousInstallationAsItWas) {
    struct Case {
        const char* name;
        std::function<void(InstallSeams&)> inject;
        const char* error;
    } cases[] = {
        {"staging folder cannot be made",
         [](InstallSeams& s) {
             s.create_directory = [](const fs::path&, std::error_code& e) {
                 e = std::make_error_code(std::errc::no_space_on_device);
             };
         },
         "could not be installed"},
        {"unpacking fails half way",
         [](InstallSeams& s) {
             // This writes a partial file into the staging folder before failing, so staging that
             // is not removed shows up in the parent snapshot.
             s.unpack = [](const fs::path&, const fs::path& into) -> Result<void> {
                 write_file(into / "orlaya-browser", "half");
                 return fail("Update package could not be unpacked: injected");
             };
         },
         "could not be unpacked"},
        {"package is empty",
         [](InstallSeams& s) {
             s.unpack = [](const fs::path&, const fs::path&) -> Result<void> { return {}; };
         },
         "empty"},
        {"old version cannot be moved aside",
         [](InstallSeams& s) {
             s.rename = [](const fs::path&, const fs::path&, std::error_code& e) {
                 e = std::make_error_code(std::errc::permission_denied);
             };
         },
         "could not be installed"},
        {"new version cannot be moved in",
         [](InstallSeams& s) {
             // The first rename, which moves the old installation aside, really happens and only
             // the second fails, so the old tree must be moved back for the snapshot to match.
             s.rename = [calls = 0](const fs::path& from, const fs::path& to,
                                    std::error_code& e) mutable {
                 if (++calls == 2) {
                     e = std::make_error_code(std::errc::io_error);
                     return;
                 }
                 fs::rename(from, to, e);
             };
         },
         "could not be installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation fixture;
        // The snapshot is taken before the seams change, so the comparison covers the old
        // contents, the launcher symlink and the package bytes.
        auto before = snapshot(fixture.parent.path());
        InstallSeams seams = default_install_seams();
        c.inject(seams);
        auto installed = install_package(fixture.package, fixture.install_dir, seams);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        EXPECT_EQ(snapshot(fixture.parent.path()), before);
    }
}

TEST(UpdateInstaller, ADamagedPackageIsRefusedByTheRealUnpacker) {
    Installation fixture;
    std::string package = read_file(fixture.package);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", package.substr(0, package.size() / 2)},
        {"not gzip", "plain text, not an archive"},
        {"flipped byte",
         [&] {
             std::string bytes = package;
             bytes[bytes.size() / 2] ^= 0x55;
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The damaged bytes are written before the snapshot, so the baseline already holds them
        // and only changes made by the failed install can break the comparison.
        write_file(fixture.package, c.bytes);
        auto before = snapshot(fixture.parent.path());
        auto installed =
            install_package(fixture.package, fixture.install_dir, default_install_seams());
        ASSERT_FALSE(installed);
        EXPECT_EQ(snapshot(fixture.parent.path()), before);
    }
}

TEST(UpdateInstaller, RefusesFoldersThatCannotBeSwapped) {
    Installation fixture;
    // The package is valid, so each refusal comes from the target path alone.
    for (const char* place : {"relative/place", "/"}) {
        SCOPED_TRACE(place);
        EXPECT_FALSE(install_package(fixture.package, place, default_install_seams()));
    }
}

}  // namespace
}  // namespace orlaya::updates
