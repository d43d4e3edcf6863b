#include "Brevane/foundation/Files.hpp"

#include "tests/support/Folders.hpp"
#include "tests/support/SpecialFiles.hpp"
#include "tests/support/TestSupport.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brevane;
namespace fs = std::filesystem;
using lumora::test::namesIn;
using lumora::test::ScopedEnv;
using lumora::test::TempDir;

namespace {

unsigned modeOf(const fs::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

} // namespace

TEST(PlatformPaths, FromEnvironmentUsesHomeAndXdgFolders) {
    struct Case {
        const char *dataHome;
        const char *configHome;
        const char *cacheHome;
        const char *tmpdir;
        const char *support;
        const char *config;
        const char *temp;
    };
    // The temporary base is the user's own, below the cache folder: never $TMPDIR or /tmp.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "/h/.local/share/Lumora Kiv Development",
         "/h/.config/lumora-kiv", "/h/.cache/lumora-kiv/tmp"},
        {"/d", "/c", "/k", "/t", "/d/Lumora Kiv Development", "/c/lumora-kiv", "/k/lumora-kiv/tmp"},
        {"", "", "", "", "/h/.local/share/Lumora Kiv Development", "/h/.config/lumora-kiv",
         "/h/.cache/lumora-kiv/tmp"},
        // Relative XDG values are invalid and ignored.
        {"rel", "rel", "rel", nullptr, "/h/.local/share/Lumora Kiv Development", "/h/.config/lumora-kiv",
         "/h/.cache/lumora-kiv/tmp"},
    };
    ScopedEnv home("HOME", "/h");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.support);
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv cache("XDG_CACHE_HOME", c.cacheHome);
        ScopedEnv tmp("TMPDIR", c.tmpdir);
        auto paths = PlatformPaths::fromEnvironment();
        EXPECT_EQ(paths.home, "/h");
        EXPECT_EQ(paths.supportFolder, c.support);
        EXPECT_EQ(paths.configFolder, c.config);
        EXPECT_EQ(paths.tempBase, c.temp);
        EXPECT_EQ(paths.messagesDatabase, "/h/Library/Messages/chat.db");
        EXPECT_EQ(paths.contactsFolder, "/h/Library/Application Support/AddressBook");
        EXPECT_EQ(paths.whatsappContainer, "/h/Library/Group Containers/group.net.whatsapp.WhatsApp.shared");
    }
}

TEST(PlatformPaths, RootedAtKeepsEverythingUnderTheRoot) {
    auto paths = PlatformPaths::rootedAt("/r");
    for (const fs::path &p : {paths.home, paths.tempBase, paths.supportFolder, paths.configFolder,
                              paths.messagesDatabase, paths.contactsFolder, paths.whatsappContainer}) {
        EXPECT_EQ(p.string().rfind("/r", 0), 0u) << p;
    }
    EXPECT_EQ(paths.supportFolder.filename(), kSupportFolderName);
    EXPECT_EQ(paths.messagesDatabase, "/r/Library/Messages/chat.db");
}

TEST(Files, AtomicWriteCreatesPrivateFileInPrivateFolders) {
    TempDir tmp;
    mode_t oldMask = ::umask(0); // a permissive umask must not widen anything
    fs::path target = tmp / "a/b/state.json";
    files::writeAtomic(target, "{\"x\":1}");
    ::umask(oldMask);
    EXPECT_EQ(lumora::test::readText(target), "{\"x\":1}");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(tmp / "a"), 0700u);
    EXPECT_EQ(modeOf(tmp / "a/b"), 0700u);
    files::writeAtomic(target, "second");
    EXPECT_EQ(*files::readFile(target), "second");
    EXPECT_EQ(namesIn(tmp / "a/b"), std::vector<std::string>{"state.json"});
}

TEST(Files, EnsureDirectoryLeavesExistingFoldersAlone) {
    TempDir tmp;
    fs::create_directory(tmp / "open");
    fs::permissions(tmp / "open", fs::perms(0755));
    files::ensureDirectory(tmp / "open/inner");
    EXPECT_EQ(modeOf(tmp / "open"), 0755u);
    EXPECT_EQ(modeOf(tmp / "open/inner"), 0700u);
    lumora::test::writeText(tmp / "file", "x");
    EXPECT_THROW(files::ensureDirectory(tmp / "file/inner"), FileError);
    EXPECT_THROW(files::ensureDirectory(tmp / "file"), FileError);
}

// The private temporary base: made 0700 on first use, ours, never a link.
TEST(Files, PrivateFolderIsMadeOursAndRefusesWhatIsNot) {
    TempDir dir;
    const fs::path base = dir / "cache" / "lumora-kiv" / "tmp";
    EXPECT_EQ(files::ensurePrivateFolder(base), base);
    EXPECT_EQ(modeOf(base), 0700u);
    EXPECT_EQ(modeOf(base.parent_path()), 0700u); // missing parents are made 0700 too
    struct stat info {};
    ASSERT_EQ(::lstat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Ours but wider: narrowed. A second call changes nothing.
    ::chmod(base.c_str(), 0755);
    files::ensurePrivateFolder(base);
    EXPECT_EQ(modeOf(base), 0700u);
    files::ensurePrivateFolder(base);
    EXPECT_EQ(modeOf(base), 0700u);

    // A symbolic link planted at the base is refused, and what it points to is left alone.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    const fs::path planted = dir / "planted";
    fs::create_directory_symlink(elsewhere, planted);
    EXPECT_THROW(files::ensurePrivateFolder(planted), FileError);
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_TRUE(fs::is_symlink(planted));

    // A file is not a folder.
    lumora::test::writeText(dir / "file", "x");
    EXPECT_THROW(files::ensurePrivateFolder(dir / "file"), FileError);

    // Another user's folder is refused and keeps its mode.
    if (::geteuid() == 0) {
        const fs::path foreign = dir / "foreign";
        fs::create_directory(foreign);
        ::chmod(foreign.c_str(), 0755);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_THROW(files::ensurePrivateFolder(foreign), FileError);
        EXPECT_EQ(modeOf(foreign), 0755u);
    }
}

// A path the user named is written only where nothing is, over a regular file, or over a link to
// one (the link replaced, as in every store); anything else stays what it is, untouched and
// never opened, and the error names what was found.
TEST(Files, OutputRefusesWhatIsNotARegularFile) {
    for (const auto &special : lumora::test::specialFiles()) {
        SCOPED_TRACE(special.name);
        TempDir tmp;
        const fs::path target = tmp / "page.html";
        if (!special.make(target)) {
            std::cerr << "skipped " << special.name << ": cannot be made here\n";
            continue;
        }
        const auto before = namesIn(tmp.path());
        EXPECT_EQ(files::unwritableKind(target), special.kind);
        for (const auto access : {files::OutputAccess::privateFile, files::OutputAccess::document}) {
            try {
                files::writeAtomicOutput(target, "page", access);
                ADD_FAILURE() << "written";
            } catch (const FileError &e) {
                EXPECT_EQ(std::string(e.what()),
                          "refused " + target.string() + ": it is " + special.kind + ", not a regular file");
            }
        }
        EXPECT_EQ(namesIn(tmp.path()), before); // no temp file left
        EXPECT_EQ(fs::symlink_status(target).type(), special.type);
    }

    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
        std::string pointedAt; // what a link pointed at still holds; empty: no link
    };
    const Case cases[] = {
        {"regular file", [](const fs::path &p) { lumora::test::writeText(p, "old"); }, ""},
        {"link to a regular file",
         [](const fs::path &p) {
             lumora::test::writeText(p.string() + ".target", "kept");
             fs::create_symlink(p.string() + ".target", p);
         },
         "kept"},
        {"link to nothing yet", [](const fs::path &p) { fs::create_symlink(p.string() + ".target", p); }, ""},
        {"new path", [](const fs::path &) {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path target = tmp / "page.html";
        c.make(target);
        EXPECT_EQ(files::unwritableKind(target), std::nullopt);
        files::writeAtomicOutput(target, "page");
        EXPECT_EQ(lumora::test::readText(target), "page");
        EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
        EXPECT_EQ(modeOf(target), 0600u);
        if (!c.pointedAt.empty()) {
            EXPECT_EQ(lumora::test::readText(target.string() + ".target"), c.pointedAt);
        }
    }
}

// An exported document is the user's to hand on: a new one is made as the umask allows, an
// earlier one keeps its mode, and a link is followed, so the file it names is replaced and the
// link stays.
TEST(Files, ADocumentOutputKeepsTheUsersModeAndLinks) {
    struct Case {
        const char *name;
        mode_t umask;
        std::function<void(const fs::path &)> make;
        unsigned mode;       // of the file written
        const char *landsAt; // where the bytes land, relative to the folder
    };
    const auto linkTo = [](const char *target) {
        return [target](const fs::path &p) { fs::create_symlink(target, p); };
    };
    const Case cases[] = {
        {"new, umask 022", 022, [](const fs::path &) {}, 0644, "memo.pdf"},
        {"new, umask 077", 077, [](const fs::path &) {}, 0600, "memo.pdf"},
        {"over a 0640 file", 022,
         [](const fs::path &p) {
             lumora::test::writeText(p, "old");
             fs::permissions(p, fs::perms(0640));
         },
         0640, "memo.pdf"},
        {"over a link to a file", 022,
         [&](const fs::path &p) {
             fs::create_directory(p.parent_path() / "shared");
             lumora::test::writeText(p.parent_path() / "shared" / "memo.pdf", "old");
             fs::permissions(p.parent_path() / "shared" / "memo.pdf", fs::perms(0604));
             linkTo("shared/memo.pdf")(p);
         },
         0604, "shared/memo.pdf"},
        {"over a link to nothing yet", 022, linkTo("made.pdf"), 0644, "made.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path target = tmp / "memo.pdf";
        c.make(target);
        const mode_t old = ::umask(c.umask);
        files::writeAtomicOutput(target, "pdf", files::OutputAccess::document);
        ::umask(old);
        const fs::path landed = tmp / c.landsAt;
        EXPECT_EQ(lumora::test::readText(landed), "pdf");
        EXPECT_EQ(modeOf(landed), c.mode);
        EXPECT_EQ(fs::is_symlink(target), landed != target);
    }
}

// A document the user made read-only is not replaced by an export.
TEST(Files, ADocumentOutputLeavesAReadOnlyFile) {
    TempDir tmp;
    if (!lumora::test::handToNobody(tmp.path())) GTEST_SKIP() << "cannot hand the folder to nobody";
    const fs::path target = tmp / "memo.md";
    const int code = lumora::test::runUnprivileged([&] {
        lumora::test::writeText(target, "kept");
        ::chmod(target.c_str(), 0444);
        try {
            files::writeAtomicOutput(target, "new", files::OutputAccess::document);
            return 1;
        } catch (const FileError &e) {
            if (e.error() != EACCES) return 2;
        }
        if (lumora::test::readText(target) != "kept" || modeOf(target) != 0444) return 3;
        return namesIn(tmp.path()) == std::vector<std::string>{"memo.md"} ? 0 : 4;
    });
    if (code == -1) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(code, 0);
}

// A file the user named, written where the disk fills up part-way (a real small disk, or a
// file-size limit): the write fails with the system's cause, a new path gets nothing, an earlier
// file stays byte for byte, no temporary is left, and once there is room the same write succeeds.
TEST(Files, AnOutputOnAFullDiskFailsWholeAndKeepsTheEarlierFile) {
    using lumora::test::FullDisk;
    const std::string earlier(3000, 'e');
    const std::string large(100'000, 'x');
    for (const auto kind : {FullDisk::smallDisk, FullDisk::fileSizeLimit}) {
        if (kind == FullDisk::smallDisk && !lumora::test::canMountSmallDisk()) {
            std::cerr << "skipped a full disk: this machine lets no test mount a tmpfs\n";
            continue;
        }
        for (const auto access : {files::OutputAccess::privateFile, files::OutputAccess::document}) {
            SCOPED_TRACE(std::string(describe(kind)) +
                         (access == files::OutputAccess::document ? ", document" : ", private file"));
            TempDir tmp;
            const fs::path disk = tmp / "disk";
            fs::create_directory(disk);
            const int expected = kind == FullDisk::smallDisk ? ENOSPC : EFBIG;
            const int code = lumora::test::runWithFullDisk(kind, disk, 16 * 1024, [&](const auto &space) {
                files::writeAtomicOutput(disk / "plan.md", earlier, access);
                space.fill();
                const auto fails = [&](const fs::path &path) {
                    try {
                        files::writeAtomicOutput(path, large, access);
                        return false;
                    } catch (const FileError &e) {
                        return e.error() == expected;
                    }
                };
                if (!fails(disk / "new.md")) return 1;
                if (!fails(disk / "plan.md")) return 2;
                if (lumora::test::readText(disk / "plan.md") != earlier) return 3;
                if (namesIn(disk) != std::vector<std::string>{"plan.md"}) return 4;
                space.makeRoom();
                files::writeAtomicOutput(disk / "plan.md", large, access);
                return lumora::test::readText(disk / "plan.md") == large ? 0 : 5;
            });
            EXPECT_EQ(code, 0);
        }
    }
}

// A line a full disk cuts is taken back, so the line appended once there is room stays whole.
TEST(Files, AnAppendedLineAFullDiskCutsIsTakenBack) {
    using lumora::test::FullDisk;
    for (const auto kind : {FullDisk::smallDisk, FullDisk::fileSizeLimit}) {
        if (kind == FullDisk::smallDisk && !lumora::test::canMountSmallDisk()) continue;
        SCOPED_TRACE(describe(kind));
        TempDir tmp;
        const fs::path disk = tmp / "disk";
        fs::create_directory(disk);
        const int code = lumora::test::runWithFullDisk(kind, disk, 16 * 1024, [&](const auto &space) {
            files::appendLine(disk / "log.jsonl", "{\"a\":1}");
            space.fill();
            try {
                files::appendLine(disk / "log.jsonl", std::string(100'000, 'x'));
                return 1;
            } catch (const FileError &) {
            }
            space.makeRoom();
            files::appendLine(disk / "log.jsonl", "{\"b\":2}");
            return lumora::test::readText(disk / "log.jsonl") == "{\"a\":1}\n{\"b\":2}\n" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
    }
}

// A writer that needs a path of its own (a database) fills the temporary; only a fill that
// succeeds takes the target's place, and a failed one leaves the earlier file and no temporary.
TEST(Files, ReplaceOutputTakesOnlyAWholeFill) {
    TempDir tmp;
    const fs::path target = tmp / "chat.db";
    lumora::test::writeText(target, "earlier");
    EXPECT_THROW(files::replaceOutput(target, files::OutputAccess::document,
                                      [](const fs::path &temporary) {
                                          lumora::test::writeText(temporary, "half");
                                          throw std::runtime_error("database or disk is full");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(lumora::test::readText(target), "earlier");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"chat.db"});
    files::replaceOutput(target, files::OutputAccess::document,
                         [](const fs::path &temporary) { lumora::test::writeText(temporary, "whole"); });
    EXPECT_EQ(lumora::test::readText(target), "whole");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"chat.db"});
}

TEST(Files, FailedAtomicWriteLeavesNoTempFile) {
    TempDir tmp;
    fs::create_directory(tmp / "target-is-a-folder");
    lumora::test::writeText(tmp / "target-is-a-folder/keep", "kept");
    EXPECT_THROW(files::writeAtomic(tmp / "target-is-a-folder", "new"), FileError);
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"target-is-a-folder"});
    EXPECT_EQ(lumora::test::readText(tmp / "target-is-a-folder/keep"), "kept");
}

namespace {

// 0 when writing into a read-only folder fails with FileError and leaves the old file alone.
int readOnlyFolderCheck(const fs::path &folder) {
    files::writeAtomic(folder / "f.json", "old");
    if (::chmod(folder.c_str(), 0500) != 0) return 1;
    try {
        files::writeAtomic(folder / "f.json", "new");
        return 2;
    } catch (const FileError &) {
    }
    ::chmod(folder.c_str(), 0700);
    if (files::readFile(folder / "f.json") != "old") return 3;
    if (namesIn(folder) != std::vector<std::string>{"f.json"}) return 4;
    return 0;
}

} // namespace

TEST(Files, WriteIntoReadOnlyFolderKeepsOldFile) {
    TempDir tmp;
    // Root ignores folder permissions: the check runs as "nobody" then.
    if (!lumora::test::handToNobody(tmp.path())) GTEST_SKIP() << "cannot hand the folder to nobody";
    fs::path folder = tmp / "ro";
    int code = lumora::test::runUnprivileged([&] { return readOnlyFolderCheck(folder); });
    if (code == -1) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(code, 0);
}

TEST(Files, FailedWriteKeepsOldFileAndRemovesTemp) {
    // A file-size limit makes write() fail part-way, as a full disk would.
    TempDir tmp;
    fs::path target = tmp / "big.json";
    files::writeAtomic(target, "old");
    int code = lumora::test::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        try {
            files::writeAtomic(target, std::string(100000, 'x'));
            return 2;
        } catch (const FileError &) {
            return 0;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(*files::readFile(target), "old");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"big.json"});
}

TEST(Files, ReadFileMissingOrUnreadableIsNullopt) {
    TempDir tmp;
    EXPECT_FALSE(files::readFile(tmp / "missing"));
    EXPECT_FALSE(files::readFile(tmp.path())); // a folder is not a file
    lumora::test::writeText(tmp / "empty", "");
    EXPECT_EQ(files::readFile(tmp / "empty"), std::string());
    std::string binary("a\0b\xff", 4);
    files::writeAtomic(tmp / "bin", binary);
    EXPECT_EQ(files::readFile(tmp / "bin"), binary);
}

// Only a regular file, or a link to one, within the bound is read. Whatever else a stored file's
// place holds is refused without blocking (a named pipe with no writer) or filling memory (a link
// to /dev/zero, a 200 MB file), in words a notice can use.
TEST(Files, ReadStoredReadsOnlyARegularFileWithinTheBound) {
    TempDir tmp;
    using Kind = files::StoredBytes::Kind;
    struct Case {
        std::string name;
        std::function<bool(const fs::path &)> make;
        Kind kind;
        std::string reason; // a part of it; empty when read or missing
    };
    std::vector<Case> cases = {
        {"file", [](const fs::path &p) { return files::writeAtomic(p, "{}"), true; }, Kind::read, ""},
        {"link to a file",
         [](const fs::path &p) {
             files::writeAtomic(p.string() + ".target", "{}");
             return ::symlink((p.string() + ".target").c_str(), p.c_str()) == 0;
         },
         Kind::read, ""},
        {"missing", [](const fs::path &) { return true; }, Kind::missing, ""},
        {"dangling link", [](const fs::path &p) { return ::symlink("nowhere", p.c_str()) == 0; },
         Kind::missing, ""},
        {"link to the zero device", [](const fs::path &p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         Kind::refused, "it is a link to a character device, not a regular file"},
        {"200 MB file",
         [](const fs::path &p) {
             files::writeAtomic(p, "");
             fs::resize_file(p, std::uintmax_t{200} * 1024 * 1024); // sparse: nothing is written
             return true;
         },
         Kind::refused, "it is larger than 64 MB"},
    };
    for (const auto &special : lumora::test::specialFiles())
        cases.push_back(
            {special.name, special.make, Kind::refused, "it is " + special.kind + ", not a regular file"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tmp / (c.name + ".json");
        if (!c.make(path)) {
            std::cerr << "skipped: " << c.name << " cannot be made here\n";
            continue;
        }
        const auto stored = files::readStored(path);
        EXPECT_EQ(stored.kind, c.kind);
        EXPECT_EQ(stored.bytes, c.kind == Kind::read ? "{}" : "");
        EXPECT_NE(stored.reason.find(c.reason), std::string::npos) << stored.reason;
        EXPECT_EQ(files::readFile(path).has_value(), c.kind == Kind::read);
    }
    // The bound is the caller's to choose; a file of exactly the bound is read.
    files::writeAtomic(tmp / "small", "12345");
    EXPECT_EQ(files::readStored(tmp / "small", 5).kind, Kind::read);
    EXPECT_EQ(files::readStored(tmp / "small", 4).reason, "it is larger than 4 bytes");
}

namespace {

// Changes the entry's own times (a link's too) to two hours ago.
void backdate(const fs::path &path) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 7200;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// A write killed part-way (here by the file-size limit's signal, as kill -9 would) leaves its
// temporary file; the sweep removes it and others of the writer's exact naming, and nothing else:
// not a name that only looks alike, not a folder or a link, not one a write may still be using,
// not one deeper than asked.
TEST(Files, LeftoverTemporariesOfKilledWritesAreRemoved) {
    TempDir tmp;
    const fs::path sub = tmp / "people";
    files::ensureDirectory(sub / "deeper");
    files::writeAtomic(sub / "work.json", "old");
    const int code = lumora::test::runInChild([&] {
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        files::writeAtomic(sub / "work.json", std::string(100000, 'x')); // SIGXFSZ ends the child
        return 2;
    });
    ASSERT_EQ(code, -1);
    std::vector<std::string> names = namesIn(sub);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].rfind(".work.json.tmp-", 0), 0u) << names[0];
    const std::string digits = "0123456789abcdef";
    for (const std::string &name :
         std::vector<std::string>{".me.md.tmp-" + digits, ".x.tmp-0123456789ABCDEF", "x.tmp-" + digits,
                                  ".x.tmp-0123", ".x.tmp-" + digits + "0", ".tmp-" + digits})
        lumora::test::writeText(sub / name, "data");
    lumora::test::writeText(sub / "deeper" / (".deep.tmp-" + digits), "data");
    fs::create_directory(sub / (".folder.tmp-" + digits));
    fs::create_symlink("work.json", sub / (".link.tmp-" + digits));
    for (const auto &entry : fs::recursive_directory_iterator(tmp.path()))
        backdate(entry.path());
    lumora::test::writeText(sub / (".fresh.json.tmp-" + digits), "a write under way");

    EXPECT_EQ(files::removeLeftoverTemporaries(tmp.path(), 1), 2u);
    EXPECT_EQ(namesIn(sub), (std::vector<std::string>{".folder.tmp-" + digits, ".fresh.json.tmp-" + digits,
                                                      ".link.tmp-" + digits, ".tmp-" + digits, ".x.tmp-0123",
                                                      ".x.tmp-0123456789ABCDEF", ".x.tmp-" + digits + "0",
                                                      "deeper", "work.json", "x.tmp-" + digits}));
    EXPECT_EQ(lumora::test::readText(sub / "work.json"), "old");
    EXPECT_EQ(namesIn(sub / "deeper").size(), 1u);
    EXPECT_EQ(files::removeLeftoverTemporaries(tmp.path(), 2), 1u);
    EXPECT_TRUE(namesIn(sub / "deeper").empty());
}

TEST(Files, MoveAsideRenamesWithUtcStamp) {
    TempDir tmp;
    EXPECT_FALSE(files::moveAside(tmp / "missing"));
    lumora::test::writeText(tmp / "tasks.json", "one");
    auto first = files::moveAside(tmp / "tasks.json");
    ASSERT_TRUE(first);
    std::string name = first->filename();
    ASSERT_EQ(name.size(), std::string("tasks.json.unreadable-20261214T081500Z").size()) << name;
    EXPECT_EQ(name.rfind("tasks.json.unreadable-", 0), 0u);
    EXPECT_EQ(name[30], 'T');
    EXPECT_EQ(name.back(), 'Z');
    EXPECT_EQ(lumora::test::readText(*first), "one");
    EXPECT_FALSE(fs::exists(tmp / "tasks.json"));
    // A second move in the same second must not overwrite the first copy.
    lumora::test::writeText(tmp / "tasks.json", "two");
    auto second = files::moveAside(tmp / "tasks.json");
    ASSERT_TRUE(second);
    EXPECT_EQ(lumora::test::readText(*first), "one");
    EXPECT_EQ(lumora::test::readText(*second), "two");
}

TEST(Files, AppendLineCreatesPrivateFileAndAppends) {
    TempDir tmp;
    fs::path log = tmp / "logs/run.jsonl";
    files::appendLine(log, "{\"a\":1}");
    files::appendLine(log, "{\"b\":2}");
    EXPECT_EQ(lumora::test::readText(log), "{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(tmp / "logs"), 0700u);
    EXPECT_THROW(files::appendLine(tmp / "logs", "x"), FileError);
    // A pipe in the log's place is refused at once, with or without a reader.
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(files::appendLine(tmp / "pipe", "x"), FileError);
    const int reader = ::open((tmp / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_THROW(files::appendLine(tmp / "pipe", "x"), FileError);
    ::close(reader);
}

namespace {
int decodeNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        throw std::runtime_error("not a number");
    return std::stoi(std::string(text));
}
} // namespace

TEST(StoredFile, UndecodableFileIsMovedAsideBeforeFirstWrite) {
    TempDir tmp;
    StoredFile stored(tmp / "store/value");
    std::function<int(std::string_view)> decode = decodeNumber;

    EXPECT_EQ(stored.load(decode, -1), -1); // missing
    EXPECT_FALSE(stored.wasUnreadable());

    files::writeAtomic(stored.path(), "garbage");
    EXPECT_EQ(stored.load(decode, -1), -1);
    EXPECT_TRUE(stored.wasUnreadable());

    stored.save("7");
    EXPECT_FALSE(stored.wasUnreadable());
    stored.save("8"); // only the first write moves aside
    auto names = namesIn(tmp / "store");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "value");
    EXPECT_EQ(names[1].rfind("value.unreadable-", 0), 0u);
    EXPECT_EQ(lumora::test::readText(tmp / "store" / names[1]), "garbage");
    EXPECT_EQ(stored.load(decode, -1), 8);
}

TEST(StoredFile, FileThatCannotBeReadIsMovedAsideNotReplaced) {
    // Root reads any file: run the check as "nobody" in a child process.
    TempDir tmp;
    if (!lumora::test::handToNobody(tmp.path())) GTEST_SKIP() << "cannot hand the folder to nobody";
    const fs::path value = tmp / "value";
    int code = lumora::test::runUnprivileged([&] {
        files::writeAtomic(value, "41");
        if (::chmod(value.c_str(), 0) != 0) return 1;
        StoredFile stored(value);
        std::function<int(std::string_view)> decode = decodeNumber;
        if (stored.load(decode, -1) != -1 || !stored.wasUnreadable()) return 2;
        stored.save("42");
        return 0;
    });
    if (code == -1) GTEST_SKIP() << "cannot drop privileges";
    ASSERT_EQ(code, 0);
    auto names = namesIn(tmp.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(lumora::test::readText(value), "42");
    EXPECT_EQ(names[1].rfind("value.unreadable-", 0), 0u);
    EXPECT_EQ(lumora::test::readText(tmp / names[1]), "41");
}

TEST(StoredFile, SetAsideKeepsTheUnreadableFileAtOnce) {
    TempDir tmp;
    StoredFile stored(tmp / "value");
    lumora::test::writeText(stored.path(), "garbage");
    const std::function<int(std::string_view)> decode = decodeNumber;
    EXPECT_EQ(stored.load(decode, 0), 0);
    const auto kept = stored.setAside();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(lumora::test::readText(*kept), "garbage");
    EXPECT_FALSE(fs::exists(stored.path()));
    EXPECT_EQ(stored.setAside(), std::nullopt); // once
    stored.save("1");
    EXPECT_EQ(lumora::test::readText(*kept), "garbage");
    EXPECT_EQ(namesIn(tmp.path()).size(), 2u);
}

// The move works but the write does not (a full disk: the rename needs no space): the next save
// that works still says where the unreadable copy went.
TEST(StoredFile, AMoveWhoseWriteFailedIsToldByTheNextSave) {
    TempDir tmp;
    const fs::path value = tmp / "value";
    lumora::test::writeText(value, "garbage");
    const int code = lumora::test::runInChild([&] {
        StoredFile stored(value);
        const std::function<int(std::string_view)> decode = decodeNumber;
        if (stored.load(decode, 0) != 0 || !stored.wasUnreadable()) return 1;
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{4, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
        try {
            stored.save("1234567890");
            return 3;
        } catch (const FileError &) {
        }
        rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &any) != 0) return 4;
        const auto kept = stored.save("7");
        if (!kept || lumora::test::readText(*kept) != "garbage") return 5;
        if (stored.save("8")) return 6; // told once
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lumora::test::readText(value), "8");
}

TEST(StoredFile, ReadableFileIsReplacedInPlace) {
    TempDir tmp;
    StoredFile stored(tmp / "value");
    std::function<int(std::string_view)> decode = decodeNumber;
    files::writeAtomic(stored.path(), "1");
    EXPECT_EQ(stored.load(decode, -1), 1);
    stored.save("2");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"value"});
}
