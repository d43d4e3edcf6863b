/*
 * Checks the test for whether the Messages database can be read, and the sorting of application
 * paths into install locations. Probing is tried on real files, pipes, folders and links, while
 * the mapping from an open result to an access state is checked on plain numbers. The path checks
 * at the end touch no files.
 */
#include "Brevane/sources/MessagesDatabaseAccess.hpp"
#include "Brevane/sources/AppBundleLocation.hpp"

#include "tests/Brevane/sources/SourcesTestHelpers.hpp"

#include <cerrno>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brevane;
using lumora::test::TempDir;
using Access = MessagesDatabaseAccess;
namespace fs = std::filesystem;

namespace {
// The count includes the "." and ".." entries and the descriptor opened for the listing itself, so
// only a comparison of two calls means anything. It is 0 if the directory cannot be opened.
int openDescriptors() {
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}
} // namespace

TEST(MessagesDatabaseAccess, Probe) {
    TempDir dir;
    lumora::test::makeMessagesDatabase(dir / "chat.db");
    // Taken before the first probe, so that the later comparisons show each probe closed what it
    // opened.
    int before = openDescriptors();
    EXPECT_EQ(Access::probe((dir / "chat.db").string()), Access::granted());
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(Access::probe((dir / "missing.db").string()), Access::databaseMissing());
    // A path below a regular file fails with ENOTDIR, which has no state of its own and is carried
    // as the error code.
    EXPECT_EQ(Access::probe((dir / "chat.db" / "inside").string()), Access::unavailable(ENOTDIR));

    // Only a regular file is opened: a named pipe with no writer would hold the probe forever.
    ASSERT_EQ(::mkfifo((dir / "pipe.db").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.db");
    fs::create_symlink(dir / "pipe.db", dir / "link.db");
    for (const char *name : {"pipe.db", "folder.db", "link.db"})
        EXPECT_EQ(Access::probe((dir / name).string()), Access::notRegularFile()) << name;
    // The rejected kinds must not leave a descriptor behind either.
    EXPECT_EQ(openDescriptors(), before);
}

// A copy that is there but is no database is told apart before any reading starts, whatever
// it holds instead.
TEST(MessagesDatabaseAccess, AFileThatIsNoDatabaseIsNamedSo) {
    TempDir dir;
    const std::string real = lumora::test::readText(lumora::test::makeMessagesDatabase(dir / "real.db"));
    const struct {
        const char *name;
        // An SQLite file starts with 16 bytes, "SQLite format 3" and a zero byte. Cutting at 15
        // keeps all the readable text and drops only that zero, so a check of the text alone would
        // not pass this case.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "Messages export\nAnn: see you at 3\n"},
        {"header cut short", real.substr(0, 10)},
        {"header without its last byte", real.substr(0, 15)},
    };
    for (const auto &c : cases) {
        lumora::test::writeText(dir / "chat.db", c.bytes);
        EXPECT_EQ(Access::probe((dir / "chat.db").string()), Access::notADatabase()) << c.name;
    }
    // Its header is enough: the rest is for the reader to judge.
    lumora::test::writeText(dir / "chat.db", real.substr(0, 100));
    EXPECT_EQ(Access::probe((dir / "chat.db").string()), Access::granted());
}

TEST(MessagesDatabaseAccess, UnreadableFileIsPermissionDenied) {
    // Mode 0755 lets another user pass through the directory, so the refusal comes from the file's
    // own mode of 0.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    lumora::test::writeText(dir / "chat.db", "x");
    ::chmod((dir / "chat.db").c_str(), 0);
    std::string path = (dir / "chat.db").string();
    // Root ignores file modes, hence the unprivileged run. The callback gives 0 for a match and 1
    // otherwise; a negative result means it could not be run that way.
    int result = lumora::test::runUnprivileged(
        [&] { return Access::probe(path) == Access::permissionDenied() ? 0 : 1; });
    if (result < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(result, 0);
}

TEST(MessagesDatabaseAccess, Classify) {
    struct Case {
        int fd, error;
        // A descriptor of 0 or more decides alone: 3 is granted despite error 13, and 0 is a valid
        // descriptor.
        Access expected;
    } cases[] = {
        {3, 13, Access::granted()},
        {0, 0, Access::granted()},
        {-1, EPERM, Access::permissionDenied()},
        {-1, EACCES, Access::permissionDenied()},
        {-1, ENOENT, Access::databaseMissing()},
        {-1, 0, Access::unavailable(0)},
        {-1, ENOTDIR, Access::unavailable(ENOTDIR)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Access::classify(c.fd, c.error), c.expected) << c.fd << "/" << c.error;
    // Equality includes the error code, without which the ENOTDIR expectations would accept any
    // unavailable result.
    EXPECT_NE(Access::unavailable(1), Access::unavailable(2));
}

TEST(AppBundleLocation, Classify) {
    struct Case {
        const char *path;
        // Translocation is checked ahead of the Applications folder, as the second path matches
        // both. Matching is case-sensitive, so "/applications" counts as outside.
        AppBundleLocation expected;
    } cases[] = {
        {"/private/var/folders/x/AppTranslocation/A/d/Lumora.app", AppBundleLocation::translocated},
        {"/Applications/x/AppTranslocation/Lumora.app", AppBundleLocation::translocated},
        {"/var/folders/ab/Lumora.app", AppBundleLocation::translocated},
        {"/Applications/Lumora.app", AppBundleLocation::installed},
        {"/Users/ann/Applications/Lumora.app", AppBundleLocation::installed},
        {"/Users/ann/Downloads/Lumora.app", AppBundleLocation::outsideApplications},
        {"/applications/Lumora.app", AppBundleLocation::outsideApplications},
    };
    for (const auto &c : cases)
        EXPECT_EQ(appBundleLocation(c.path), c.expected) << c.path;
    EXPECT_TRUE(preventsPersistentPermission(AppBundleLocation::translocated));
    EXPECT_FALSE(preventsPersistentPermission(AppBundleLocation::installed));
    EXPECT_FALSE(preventsPersistentPermission(AppBundleLocation::outsideApplications));
}
