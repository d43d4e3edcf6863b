/*
 * Exercises copying an SQLite database, sidecar files included, into a private folder with a
 * unique name, then reading the copy and removing it, and sweeping up folders left from earlier
 * runs. Many tests keep the source and the copy base in separate temporary folders, so listing the
 * base shows at once whether a removal or a failed copy left something behind. The copier hands
 * back the path of the database inside its folder, and that same path is what removeCopy() takes.
 * Some cases depend on root rights or a mountable small disk and are skipped without them.
 */
#include "Brevane/sources/DatabaseCopier.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "tests/Brevane/sources/SourcesTestHelpers.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace brevane;
using lumora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is judged by its own mode and not its target's. The mask drops the sticky
// bit: 01777 reads as 0777. If lstat fails, the zeroed struct yields 0 after the failure is
// recorded.
unsigned modeOf(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Directory iteration has no defined order, so the names are sorted to be comparable with a
// literal list. A missing folder throws instead of reading as empty.
std::vector<std::string> entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets access and modification time, on a link itself and not on its target. Call it after a
// folder has been filled, since adding an entry renews the folder's modification time. The ASSERT
// leaves this helper, not the calling test.
void touchOld(const fs::path &p, double secondsAgo) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - static_cast<time_t>(secondsAgo);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

TEST(DatabaseCopier, WalCopySeesRowsStillInTheLog) {
    TempDir src, tmp;
    SQLiteDB writer((src / "live.db").string(), false);
    // With automatic checkpoints off and the writer kept open, the rows stay in the "-wal" file.
    // Closing the last connection would move them into the main file and the test would no longer
    // prove that the log is copied.
    writer.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                   "CREATE TABLE t (x); INSERT INTO t VALUES ('first'); INSERT INTO t VALUES ('last')");
    ASSERT_GT(fs::file_size(src / "live.db-wal"), 0u); // the rows live only in the log

    // The sidecars must be renamed along with the database, because SQLite looks for a log under
    // the database's own name plus "-wal".
    auto copy = DatabaseCopier::copyForReading(src / "live.db", tmp.path());
    EXPECT_EQ(copy.filename(), "chat.db");
    fs::path folder = copy.parent_path();
    EXPECT_EQ(folder.parent_path(), tmp.path());
    EXPECT_TRUE(DatabaseCopier::hasExactUUIDSuffix(folder.filename().string(), "lumora-db-copy-v1-"));
    // Names and modes are checked before a reader opens the copy, as SQLite may itself create or
    // change sidecars on opening.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"chat.db", "chat.db-shm", "chat.db-wal"}));
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const auto &name : entries(folder))
        EXPECT_EQ(modeOf(folder / name), 0600u) << name;
    {
        // The inner scope closes the reader before removeCopy() deletes the files under it.
        SQLiteDB reader(copy.string(), true);
        auto rows = reader.query("SELECT x FROM t ORDER BY rowid DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].string("x"), "last");
    }
    DatabaseCopier::removeCopy(copy);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(DatabaseCopier, SidecarsOnlyWhenPresent) {
    TempDir src, tmp;
    lumora::test::runSqlScript(src / "plain.db", "CREATE TABLE t (x);");
    auto copy = DatabaseCopier::copyForReading(src / "plain.db", tmp.path());
    EXPECT_EQ(entries(copy.parent_path()), std::vector<std::string>{"chat.db"});
    DatabaseCopier::removeCopy(copy);

    // A "-wal" alone is copied beside the database.
    lumora::test::writeText(src / "plain.db-wal", "");
    // The log is empty, yet it is copied: presence decides, not size.
    copy = DatabaseCopier::copyForReading(src / "plain.db", tmp.path());
    EXPECT_EQ(entries(copy.parent_path()), (std::vector<std::string>{"chat.db", "chat.db-wal"}));
    DatabaseCopier::removeCopy(copy);
}

TEST(DatabaseCopier, FailuresLeaveNoFolder) {
    TempDir src, tmp;
    // Caught by hand instead of with EXPECT_THROW so that the error code can be checked as well.
    try {
        DatabaseCopier::copyForReading(src / "missing.db", tmp.path());
        FAIL() << "copied a missing file";
    } catch (const fs::filesystem_error &e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_TRUE(entries(tmp.path()).empty());

    // A named pipe is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo((src / "pipe.db").c_str(), 0600), 0);
    EXPECT_THROW(DatabaseCopier::copyForReading(src / "pipe.db", tmp.path()), fs::filesystem_error);
    EXPECT_TRUE(entries(tmp.path()).empty());

    // A source that held still is handed out as it is, even when it is no database at all: the
    // reader's own open then says so.
    lumora::test::writeText(src / "junk.db", std::string(8192, 'x'));
    // This source does not change while it is copied, so its content goes unchecked; the
    // moving-source test below shows when content is examined.
    auto copy = DatabaseCopier::copyForReading(src / "junk.db", tmp.path());
    EXPECT_EQ(lumora::test::readText(copy), std::string(8192, 'x'));
    // Opening alone may succeed, because SQLite reads the file header lazily; the query forces
    // that read.
    EXPECT_THROW(SQLiteDB(copy.string(), true).query("SELECT 1 FROM sqlite_master"), SQLiteError);
    DatabaseCopier::removeCopy(copy);
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// A copy the disk cannot hold fails whole, leaves no folder behind, and is made byte for byte once
// there is room.
TEST(DatabaseCopier, ACopyAFullDiskCutsFailsAndLeavesNothing) {
    using lumora::test::FullDisk;
    TempDir src;
    // 200 rows of 1000 random bytes give at least 200000 bytes, above the 150000 asserted below
    // and about three times the 64 * 1024 passed to runWithFullDisk.
    lumora::test::runSqlScript(src / "live.db",
                               "CREATE TABLE t (x);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                               " WHERE i < 200) INSERT INTO t SELECT randomblob(1000) FROM n;");
    const std::string bytes = lumora::test::readText(src / "live.db");
    ASSERT_GT(bytes.size(), 150'000u);
    for (const auto kind : {FullDisk::smallDisk, FullDisk::fileSizeLimit}) {
        // Skips just this kind; the file size limit is still tested where no disk can be mounted.
        if (kind == FullDisk::smallDisk && !lumora::test::canMountSmallDisk()) continue;
        SCOPED_TRACE(describe(kind));
        TempDir tmp;
        // base is not created here, so the copier has to make it. The listing after the failed
        // copy relies on it being there: the copy's own folder goes, the base stays.
        const fs::path disk = tmp / "disk", base = disk / "base";
        fs::create_directory(disk);
        // A full file system reports ENOSPC, while a write beyond the process's file size limit
        // reports EFBIG.
        const int expected = kind == FullDisk::smallDisk ? ENOSPC : EFBIG;
        // The body reports through its return value, which names the step that went wrong: 1 the
        // copy succeeded, 2 wrong error, 3 a folder was left, 4 the bytes differ, 5 removal left
        // something. 0 means that both halves passed.
        const int code = lumora::test::runWithFullDisk(kind, disk, 64 * 1024, [&](const auto &space) {
            space.fill();
            try {
                DatabaseCopier::copyForReading(src / "live.db", base);
                return 1;
            } catch (const fs::filesystem_error &e) {
                if (e.code().value() != expected) return 2;
            }
            if (!entries(base).empty()) return 3;
            space.makeRoom();
            const auto copy = DatabaseCopier::copyForReading(src / "live.db", base);
            if (lumora::test::readText(copy) != bytes) return 4;
            DatabaseCopier::removeCopy(copy);
            return entries(base).empty() ? 0 : 5;
        });
        EXPECT_EQ(code, 0);
    }
}

// A source that moves during every attempt (a writer commits while each copy is made): the last
// copy is handed out only when the engine's quick check finds it whole. A live database in the
// middle of its writes is; junk never is: DatabaseCopyError, and nothing is left.
TEST(DatabaseCopier, SourceThatNeverHoldsStillMustPassTheQuickCheck) {
    struct Case {
        const char *name;
        bool database;
    };
    for (const Case c : {Case{"live database", true}, Case{"junk", false}}) {
        SCOPED_TRACE(c.name);
        TempDir src, tmp;
        const fs::path source = src / "source.db";
        // Optional because the junk case has no database to open. In the database case it stays
        // open across the attempts, which keeps the log from being folded in.
        std::optional<SQLiteDB> writer;
        if (c.database) {
            writer.emplace(source.string(), false);
            writer->execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x)");
        } else {
            lumora::test::writeText(source, std::string(8192, 'x'));
        }
        int attempts = 0;
        // The copier calls this with the attempt's number while that attempt is under way. The
        // ASSERTs are allowed because the lambda returns void, and they leave just the lambda.
        const auto commit = [&](int attempt) {
            attempts = attempt;
            if (writer) {
                // With checkpoints off, an insert grows the log and leaves the main file as it
                // was, so the copier has to notice changes beside the database too.
                writer->execute("INSERT INTO t VALUES (" + std::to_string(attempt) + ")");
            } else {
                const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "y", 1), 1);
                ::close(fd);
            }
        };
        if (c.database) {
            const fs::path copy = DatabaseCopier::copyForReading(source, tmp.path(), commit);
            {
                SQLiteDB reader(copy.string(), true);
                // The row committed during the last attempt comes too late for that attempt's
                // copy. If attempt 3 were the last, its copy would hold rows 1 and 2, and 3 - 1 =
                // 2.
                EXPECT_EQ(reader.query("SELECT COUNT(*) AS n FROM t")[0].integer("n"), attempts - 1);
            }
            DatabaseCopier::removeCopy(copy);
        } else {
            EXPECT_THROW(DatabaseCopier::copyForReading(source, tmp.path(), commit), DatabaseCopyError);
        }
        // Guards against an empty success: a copier that ignored the changes would stop after one
        // attempt.
        EXPECT_GT(attempts, 1); // every attempt saw the source move
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

TEST(DatabaseCopier, UnreadableSidecarFailsTheWholeCopy) {
    TempDir src, tmp;
    lumora::test::runSqlScript(src / "live.db", "CREATE TABLE t (x);");
    // The "-shm" file is the one thing the copying user cannot read; the folder and the database
    // are opened up below so that nothing else can cause the refusal.
    lumora::test::writeText(src / "live.db-shm", "");
    ::chmod((src / "live.db-shm").c_str(), 0);
    ::chmod(src.path().c_str(), 0755);
    ::chmod((src / "live.db").c_str(), 0644);
    // The temporary base must belong to whoever copies.
    if (lumora::test::runningAsRoot()) {
        ASSERT_EQ(::chown(tmp.path().c_str(), 65534, 65534), 0);
    }
    // Root ignores permission bits, so the copy has to run as another user for mode 0 to matter. A
    // negative result means that this was impossible and the test is skipped.
    int result = lumora::test::runUnprivileged([&] {
        try {
            DatabaseCopier::copyForReading(src / "live.db", tmp.path());
            return 1;
        } catch (const fs::filesystem_error &e) {
            return e.code() == std::errc::permission_denied ? 0 : 2;
        }
    });
    if (result < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(DatabaseCopier, RemoveCopyOnlyTouchesOurFolders) {
    TempDir dir;
    lumora::test::writeText(dir / "live.db", "x");
    // The parent folder's name is not one of the copier's, so the call does nothing. This keeps a
    // live source from being deleted when its path is passed in place of a copy's.
    DatabaseCopier::removeCopy(dir / "live.db");
    EXPECT_TRUE(fs::exists(dir / "live.db"));

    // The shorter form without "db-copy-v1-" is still recognised, and the folder goes together
    // with its content.
    fs::path older = dir / ("lumora-" + makeUUID());
    fs::create_directory(older);
    lumora::test::writeText(older / "chat.db", "x");
    DatabaseCopier::removeCopy(older / "chat.db");
    EXPECT_FALSE(fs::exists(older));
}

TEST(DatabaseCopier, RecognisedNames) {
    std::string uuid = makeUUID();
    std::string lower = uuid;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // A UUID's text has 36 characters with hyphens in fixed places. The braces case is 1 + 34 + 1
    // = 36 long and fails on its characters; 36 times 'g' is not hexadecimal; 32 times 'a' is
    // hexadecimal but too short. The prefix is case-sensitive, the UUID is not.
    struct Case {
        std::string name;
        bool ours;
    } cases[] = {
        {"lumora-db-copy-v1-" + uuid, true},
        {"lumora-db-copy-v1-" + lower, true},
        {"lumora-" + uuid, true},
        {"lumora-db-copy-v1-" + uuid + "x", false},
        {"lumora-db-copy-v1-{" + uuid.substr(0, 34) + "}", false},
        {"lumora-db-copy-v1-" + std::string(36, 'g'), false},
        {"lumora-db-copy-v1-" + std::string(32, 'a'), false},
        {"Lumora-" + uuid, false},
        {"other-" + uuid, false},
    };
    for (const auto &c : cases) {
        // The two prefixes cannot be confused: taking "lumora-" off the longer form leaves
        // "db-copy-v1-" before the UUID, which fails the exact match.
        bool ours = DatabaseCopier::hasExactUUIDSuffix(c.name, "lumora-db-copy-v1-") ||
                    DatabaseCopier::hasExactUUIDSuffix(c.name, "lumora-");
        EXPECT_EQ(ours, c.ours) << c.name;
    }
}

TEST(DatabaseCopier, SweepDeletesOnlyOurOldEntriesAndNeverFollowsLinks) {
    TempDir tmp, outside;
    fs::path oldCopy = tmp / ("lumora-db-copy-v1-" + makeUUID());
    fs::path freshCopy = tmp / ("lumora-db-copy-v1-" + makeUUID());
    fs::path olderForm = tmp / ("lumora-" + makeUUID());
    fs::path fileNamedLikeUs = tmp / ("lumora-db-copy-v1-" + makeUUID());
    fs::path link = tmp / ("lumora-" + makeUUID());
    // The leading dot means that the name does not start with the prefix, so this folder has to
    // survive both sweeps.
    fs::path hidden = tmp / (".lumora-" + makeUUID());
    fs::path other = tmp / "keep-me";
    for (const auto &d : {oldCopy, freshCopy, olderForm, hidden, other})
        fs::create_directory(d);
    fs::create_directory(other / ("lumora-" + makeUUID())); // in a subfolder: never visited
    lumora::test::writeText(oldCopy / "chat.db", "x");
    lumora::test::writeText(fileNamedLikeUs, "x");
    lumora::test::writeText(outside / "precious", "x");
    fs::create_directory_symlink(outside.path(), link);
    // freshCopy is left out and keeps its current date. The others become 7 * 3600 = 25200 seconds
    // old, beyond the 21600 passed to the sweep.
    for (const auto &p : {oldCopy, olderForm, fileNamedLikeUs, link, hidden, other})
        touchOld(p, 7 * 3600);

    DatabaseCopier::removeStaleCopiesChecked(21600, Date::now(), tmp.path());
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_FALSE(fs::exists(olderForm));
    EXPECT_FALSE(fs::exists(fileNamedLikeUs));
    // symlink_status looks at the link itself. A plain exists() follows it, and would also report
    // false for a link left dangling after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(fs::exists(freshCopy));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(entries(other).size(), 1u);

    // Age 0 or less: every recognised entry goes, whatever its date.
    DatabaseCopier::removeStaleCopiesChecked(0, Date::now(), tmp.path());
    EXPECT_FALSE(fs::exists(freshCopy));
    EXPECT_EQ(entries(tmp.path()), (std::vector<std::string>{hidden.filename().string(), "keep-me"}));
    // Nothing of ours left: succeeds and changes nothing.
    EXPECT_NO_THROW(DatabaseCopier::removeStaleCopiesChecked(0, Date::now(), tmp.path()));
    // The checked form reports a missing folder by throwing; the plain form below swallows the
    // same failure.
    EXPECT_THROW(DatabaseCopier::removeStaleCopiesChecked(0, Date::now(), tmp / "missing"),
                 fs::filesystem_error);
    EXPECT_NO_THROW(DatabaseCopier::removeStaleCopies(0, Date::now(), tmp / "missing"));
}

TEST(DatabaseCopier, WithReadableCopyRemovesTheCopyEitherWay) {
    TempDir src, tmp;
    lumora::test::runSqlScript(src / "live.db", "CREATE TABLE t (x); INSERT INTO t VALUES (3);");
    auto value = DatabaseCopier::withReadableCopy(
        src / "live.db",
        [](const fs::path &copy) {
            SQLiteDB db(copy.string(), true);
            // The value is taken out before the lambda ends, so the database is closed by the time
            // the copy is removed.
            return *db.query("SELECT x FROM t")[0].integer("x");
        },
        tmp.path());
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(entries(tmp.path()).empty());
    // The body's own exception must come through with its type unchanged, after the copy is gone.
    // The explicit int is needed because a body that just throws would be deduced as returning
    // void.
    EXPECT_THROW(
        DatabaseCopier::withReadableCopy(
            src / "live.db", [](const fs::path &) -> int { throw std::logic_error("body"); }, tmp.path()),
        std::logic_error);
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// Copies go only to a folder of this user's own: a link planted where the base should be is
// refused (nothing is made where it points), a wider folder of ours is narrowed to 0700.
TEST(DatabaseCopier, CopiesOnlyIntoAPrivateBase) {
    TempDir src, dir;
    lumora::test::runSqlScript(src / "live.db", "CREATE TABLE t (x);");
    const fs::path target = dir / "target";
    fs::create_directory(target);
    const fs::path planted = dir / "base";
    fs::create_directory_symlink(target, planted);
    // The refusal is a FileError, not the filesystem_error that a missing or unreadable source
    // gives.
    EXPECT_THROW(DatabaseCopier::copyForReading(src / "live.db", planted), FileError);
    EXPECT_TRUE(entries(target).empty());

    const fs::path wide = dir / "wide";
    fs::create_directory(wide);
    ::chmod(wide.c_str(), 0755);
    auto copy = DatabaseCopier::copyForReading(src / "live.db", wide);
    EXPECT_EQ(modeOf(wide), 0700u);
    DatabaseCopier::removeCopy(copy);
}

// The default base: this user's folder below the cache folder, made 0700 on first use, never
// the shared temporary directory.
TEST(DatabaseCopier, DefaultBaseIsPrivateAndMadeOnFirstUse) {
    TempDir cache, shared, src;
    lumora::test::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    // TMPDIR points at a watched folder, so a copy that strayed into the temporary directory would
    // show up in its listing.
    lumora::test::ScopedEnv tmpdir("TMPDIR", shared.path().c_str());
    const fs::path base = cache / "lumora-kiv" / "tmp";
    EXPECT_FALSE(fs::exists(base));
    lumora::test::runSqlScript(src / "live.db", "CREATE TABLE t (x);");
    auto copy = DatabaseCopier::copyForReading(src / "live.db");
    EXPECT_EQ(copy.parent_path().parent_path(), base);
    EXPECT_EQ(modeOf(base), 0700u);
    struct stat info {};
    ASSERT_EQ(::lstat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(entries(shared.path()).empty());
    DatabaseCopier::removeCopy(copy);
    // The folder must be empty for the next step as well: fs::remove deletes a directory only when
    // nothing is in it, and the link needs its name.
    EXPECT_TRUE(entries(base).empty());

    // A link planted at the base is refused.
    fs::remove(base);
    fs::create_directory_symlink(shared.path(), base);
    EXPECT_THROW(DatabaseCopier::copyForReading(src / "live.db"), FileError);
    EXPECT_TRUE(entries(shared.path()).empty());
}

// A sweep over a shared sticky folder (1777) holding an entry of another user named like ours:
// every entry of ours goes, the other user's is left and reported, and the sweep goes on.
TEST(DatabaseCopier, SweepSkipsWhatIsNotOursAndGoesOn) {
    if (!lumora::test::runningAsRoot()) GTEST_SKIP() << "making another user's entry needs root";
    TempDir sticky;
    ::chmod(sticky.path().c_str(), 01777);
    // The three entries cover an empty folder, a folder with a file and a plain file.
    std::vector<fs::path> ours;
    for (int i = 0; i < 3; ++i)
        ours.push_back(sticky / ("lumora-db-copy-v1-" + makeUUID()));
    const fs::path foreign = sticky / ("lumora-db-copy-v1-" + makeUUID());
    fs::create_directory(ours[0]);
    fs::create_directory(foreign);
    lumora::test::writeText(foreign / "chat.db", "theirs");
    fs::create_directory(ours[1]);
    lumora::test::writeText(ours[1] / "chat.db", "x");
    lumora::test::writeText(ours[2], "x");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((foreign / "chat.db").c_str(), 65534, 65534), 0);
    for (const auto &p : ours)
        touchOld(p, 7 * 3600);
    // The foreign entry is aged like the rest, so its owner is the sole reason for it to stay.
    touchOld(foreign, 7 * 3600);

    // Running as root, the sweep would be permitted to delete the foreign folder, so it has to
    // compare owners and cannot wait for a permission error.
    auto sweep = DatabaseCopier::removeStaleCopiesChecked(21600, Date::now(), sticky.path());
    for (const auto &p : ours)
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::exists(foreign / "chat.db"));
    EXPECT_EQ(sweep.removed.size(), 3u);
    EXPECT_EQ(sweep.notOurs, std::vector<fs::path>{foreign});
    EXPECT_TRUE(sweep.failed.empty());
    // The sweep leaves the folder's mode alone, unlike copyForReading, which narrows its base to
    // 0700. The sticky bit does not show here because modeOf masks it out.
    EXPECT_EQ(modeOf(sticky.path()), 0777u);
}
