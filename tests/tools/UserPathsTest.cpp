// Every path a developer tool is told to write (or a corpus it opens), named at something that is
// not a regular file:
// refused at once with the same sentence, the thing left as it was and nothing made beside it;
// a regular file and a new path are written as before.
#include "tests/support/Folders.hpp"
#include "tests/support/SpecialFiles.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using lumora::test::fixturePath;
using lumora::test::namesIn;
using lumora::test::readText;
using lumora::test::runShell;
using lumora::test::shellQuoted;
using lumora::test::TempDir;

namespace {

std::string bin(const char *name) { return shellQuoted(fs::path(LUMORA_BIN_DIR) / name); }

struct ToolRun {
    int exitCode;
    std::string err;
};

class UserPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        lumora::test::runSqlScript(home / "chat.db",
                                   readText(fixturePath("sources/messages_schema.sql")) +
                                       readText(fixturePath("sources/messages_edge_cases.sql")));
        ASSERT_EQ(run(bin("brevane") + " sync --messages " + shellQuoted(home / "chat.db") + " --corpus " +
                      shellQuoted(home / "corpus.sqlite"))
                      .exitCode,
                  0);
    }
    // The command with the home, caches and temporary base inside the test's folder.
    ToolRun run(const std::string &command) const {
        const std::string h = home.path().string();
        const fs::path err = home / "stderr.txt";
        const auto result =
            runShell("HOME='" + h + "' XDG_CACHE_HOME='" + h + "/.cache' XDG_CONFIG_HOME='" + h +
                     "/.config' XDG_DATA_HOME='" + h + "/.local/share' QT_QPA_PLATFORM=offscreen " + command +
                     " >/dev/null 2>" + shellQuoted(err) + " </dev/null");
        return {result.exitCode, readText(err)};
    }

    struct Tool {
        const char *name;
        std::function<std::string(const fs::path &out)> command;
        const char *file;     // the file name a tool writes
        bool reader = false;  // only reads the path: a new one is an error of its own
        bool inPlace = false; // a corpus kept up to date in place, not a file written whole
    };
    std::vector<Tool> tools() const {
        const std::string corpus = shellQuoted(home / "corpus.sqlite");
        const std::string chat = shellQuoted(home / "chat.db");
        std::vector<Tool> list = {
            {"brevane wrapped --out",
             [=](const fs::path &out) {
                 return bin("brevane") + " wrapped --corpus " + corpus + " --year 2001 --tz UTC --out " +
                        shellQuoted(out);
             },
             "page.html"},
            {"brevane sync --corpus",
             [=](const fs::path &out) {
                 return bin("brevane") + " sync --messages " + chat + " --corpus " + shellQuoted(out);
             },
             "corpus.sqlite", false, true},
            {"brevane threads --corpus",
             [=](const fs::path &out) {
                 return bin("brevane") + " threads --json --corpus " + shellQuoted(out);
             },
             "corpus.sqlite", true},
            {"make-chatdb",
             [=](const fs::path &out) { return bin("make-chatdb") + " 20 " + shellQuoted(out); }, "chat.db"},
        };
        if (fs::exists(fs::path(LUMORA_BIN_DIR) / "lumora-snap"))
            list.push_back({"lumora-snap",
                            [=](const fs::path &out) {
                                return bin("lumora-snap") + " qrc:/LumoraKiv/shell/KivFailureView.qml " +
                                       shellQuoted(out) + " 400 300";
                            },
                            "page.png"});
        return list;
    }

    TempDir home;
};

} // namespace

TEST_F(UserPaths, WhatIsNotARegularFileIsRefusedAtOnceAndLeftAsItWas) {
    for (const auto &tool : tools()) {
        for (const auto &special : lumora::test::specialFiles()) {
            SCOPED_TRACE(std::string(tool.name) + " onto " + special.name);
            TempDir place;
            const fs::path out = place / tool.file;
            if (!special.make(out)) {
                std::cerr << "skipped " << special.name << ": cannot be made here\n";
                continue;
            }
            const auto before = namesIn(place.path());
            const ToolRun result = run(tool.command(out));
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("refused " + out.string() + ": it is " + special.kind +
                                      ", not a regular file"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(fs::symlink_status(out).type(), special.type);
            EXPECT_EQ(namesIn(place.path()), before); // no journal, copy or temporary file beside it
        }
    }
}

TEST_F(UserPaths, ARegularFileAndANewPathAreWrittenAsBefore) {
    for (const auto &tool : tools()) {
        if (tool.reader) continue;
        SCOPED_TRACE(tool.name);
        TempDir place;
        const fs::path fresh = place / tool.file;
        EXPECT_EQ(run(tool.command(fresh)).exitCode, 0);
        EXPECT_TRUE(fs::is_regular_file(fresh));
        // An existing file of the tool's own is taken again.
        const ToolRun again = run(tool.command(fresh));
        EXPECT_EQ(again.exitCode, 0) << again.err;
    }
}

// A tool whose output fills the disk part-way fails and says why; the earlier file stays byte for
// byte and nothing is left beside it. Only on a real small disk: a file-size limit would bite the
// tool's other files (its caches, the corpus it reads) first.
TEST_F(UserPaths, AFullDiskFailsTheOutputAndKeepsTheEarlierFile) {
    if (!lumora::test::canMountSmallDisk()) GTEST_SKIP() << "this machine lets no test mount a tmpfs";
    for (const auto &tool : tools()) {
        if (tool.reader || tool.inPlace) continue;
        SCOPED_TRACE(tool.name);
        TempDir place;
        const fs::path disk = place / "disk";
        fs::create_directory(disk);
        const int code = lumora::test::runWithFullDisk(
            lumora::test::FullDisk::smallDisk, disk, 8192, [&](const lumora::test::DiskSpace &space) {
                const fs::path out = disk / tool.file;
                lumora::test::writeText(out, "an earlier, whole file");
                space.fill();
                const ToolRun result = run(tool.command(out));
                const bool told = result.err.find("No space left on device") != std::string::npos ||
                                  result.err.find("disk is full") != std::string::npos;
                if (result.exitCode != 1 || !told) {
                    std::cerr << result.err;
                    return 1;
                }
                if (readText(out) != "an earlier, whole file") return 2;
                return namesIn(disk) == std::vector<std::string>{tool.file} ? 0 : 3;
            });
        EXPECT_EQ(code, 0);
    }
}
