/*
 * Checks UserDefaults, which keeps settings in a JSON file, and BundleInfo, which reads a property
 * list. The settings tests often write through one instance and open another on the same path, so
 * the values compared come from disk and not from memory. They also put obstacles in the file's
 * place: text that is not JSON, a file where the folder belongs, a named pipe. The BundleInfo
 * tests parse literal lists, then check which of two folders wins. One test changes the process
 * environment and has to restore it.
 */
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"

#include "tests/support/TestSupport.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include <sys/stat.h>

using namespace lumora;
using lumora::test::TempDir;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path &p) {
    // The struct starts zeroed, so if stat fails the mode reads as 0 and the caller's comparison
    // fails.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(UserDefaults, PersistsAcrossInstancesWithPrivateModes) {
    TempDir dir;
    auto file = UserDefaults::defaultLocation(brevane::PlatformPaths::rootedAt(dir.path()));
    {
        // This instance is gone before the file is opened again, so nothing can be carried over in
        // memory.
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.string("lumoraKivRelayDeviceID.v1").has_value());
        defaults.setString("lumoraKivRelayDeviceID.v1", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        defaults.setBool("lumoraKivTelemetryDisabled", true);
        defaults.setString("gone", "x");
        defaults.remove("gone");
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.string("lumoraKivRelayDeviceID.v1"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(reopened.boolean("lumoraKivTelemetryDisabled"));
    EXPECT_FALSE(reopened.value("gone").has_value());
    // Both the file and its folder are open to their owner alone.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
}

TEST(UserDefaults, ReadsValuesByKind) {
    TempDir dir;
    lumora::test::writeText(
        dir / "d.json",
        R"({"t":true,"f":false,"one":1,"zero":0,"half":0.5,"yes":"YES","no":"no","empty":""})");
    UserDefaults d(dir / "d.json");
    // Any number other than zero is true, so 0.5 must not be cut down to 0 first. Texts such as
    // "YES" and "no" are understood too, and an absent key is false.
    struct Case {
        const char *key;
        bool expected;
    } cases[] = {{"t", true},   {"f", false},  {"one", true},    {"zero", false},  {"half", true},
                 {"yes", true}, {"no", false}, {"empty", false}, {"absent", false}};
    for (const auto &c : cases)
        EXPECT_EQ(d.boolean(c.key), c.expected) << c.key;
    EXPECT_FALSE(d.string("t").has_value()) << "a boolean is not a text";
    EXPECT_EQ(d.string("empty"), "");
}

TEST(UserDefaults, UndecodableFileIsMovedAsideBeforeTheFirstWrite) {
    TempDir dir;
    auto file = dir / "d.json";
    lumora::test::writeText(file, "{not json");
    UserDefaults d(file);
    // Opening an undecodable file does not throw; the settings simply start out empty.
    EXPECT_FALSE(d.string("k").has_value());
    d.setString("k", "v");
    EXPECT_EQ(UserDefaults(file).string("k"), "v");
    int aside = 0;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("d.json.unreadable-", 0) == 0) {
            ++aside;
            EXPECT_EQ(lumora::test::readText(entry.path()), "{not json");
        }
    // The old content is kept in exactly one file, even though the path was opened again after the
    // write.
    EXPECT_EQ(aside, 1);
}

// A write the folder refuses takes effect at once, is kept, and is written by the next save; the
// listener hears each write with whether something is left unsaved. Nothing throws.
TEST(UserDefaults, ARefusedWriteIsKeptAndWrittenByTheNextSave) {
    TempDir dir;
    const fs::path folder = dir / "config";
    // A plain file in the folder's place makes the write fail even for root, which permission bits
    // would not.
    lumora::test::writeText(folder, "a file where the folder goes");
    UserDefaults d(folder / "defaults.json");
    std::vector<bool> heard;
    d.setOnWrite([&heard](bool unsaved) { heard.push_back(unsaved); });
    d.setString("calendar", "/home/me/cal");
    EXPECT_EQ(d.string("calendar"), "/home/me/cal");
    EXPECT_TRUE(d.hasUnsaved());
    EXPECT_FALSE(d.saveUnsaved());
    // With the obstacle gone, the save has to create the folder itself before it can write.
    fs::remove(folder);
    EXPECT_TRUE(d.saveUnsaved());
    EXPECT_FALSE(d.hasUnsaved());
    EXPECT_TRUE(d.saveUnsaved()); // nothing left: no write, nothing heard
    // The first true comes from setString and the second from the failed save; false comes from
    // the save that worked. The last call adds nothing.
    EXPECT_EQ(heard, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(UserDefaults(folder / "defaults.json").string("calendar"), "/home/me/cal");
}

// A named pipe in the file's place neither blocks the constructor nor is replaced unseen: it is
// moved aside when asked, or by the first write, which tells where.
TEST(UserDefaults, ANamedPipeIsSetAsideNotWaitedOn) {
    TempDir dir;
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "by the first write");
        // Each pass has its own file name, so the second does not meet what the first left behind.
        const fs::path file = dir / (atOnce ? "a.json" : "b.json");
        // A plain open of a pipe for reading waits for a writer, and none ever comes here, so a
        // constructor that did so would hang the test.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        UserDefaults d(file);
        EXPECT_TRUE(d.wasUnreadable());
        std::optional<fs::path> kept;
        if (atOnce) kept = d.setAsideUnreadable();
        d.setString("k", "v");
        // When the first write did the moving, the new path is collected from here; otherwise
        // setAsideUnreadable has already returned it.
        if (!atOnce) kept = d.takeMovedAside();
        ASSERT_TRUE(kept);
        // The pipe was renamed, not copied or deleted, so what lies at the new path is still a
        // pipe.
        EXPECT_TRUE(fs::is_fifo(*kept));
        // The path is handed out once, and a pipe that was set aside on request is not reported
        // again.
        EXPECT_FALSE(d.takeMovedAside());
        EXPECT_EQ(UserDefaults(file).string("k"), "v");
    }
}

TEST(BundleInfo, ReadsTextsOnlyWhenTheValueIsAText) {
    auto info = BundleInfo::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- relay -->
  <key>LumoraRelayBaseURL</key>
  <string>https://relay.example.com/a?b=1&amp;c=&#x32;</string>
  <key>LumoraRelaySecret</key>
  <string/>
  <key>CFBundleShortVersionString</key>
  <integer>3</integer>
  <key>Nested</key>
  <dict><key>List</key><array><string>x</string><true/><real>1.5</real></array></dict>
  <key>When</key>
  <date>2025-03-01T09:15:02Z</date>
</dict>
</plist>
)");
    // Entities are decoded: &amp; becomes an ampersand and &#x32;, character 0x32, becomes the
    // digit 2.
    EXPECT_EQ(info.string(kRelayBaseURLKey), "https://relay.example.com/a?b=1&c=2");
    EXPECT_EQ(info.string(kRelaySecretKey), "");
    // contains() sees a key whatever the kind of its value, while string() answers for texts only.
    EXPECT_TRUE(info.contains(kShortVersionKey));
    EXPECT_FALSE(info.string(kShortVersionKey).has_value()) << "an integer is not a text";
    EXPECT_FALSE(info.string("When").has_value());
    // Nested values keep their order and kind: a text, a boolean and a number.
    EXPECT_EQ(info.values()["Nested"]["List"], nlohmann::json::parse(R"(["x",true,1.5])"));
    EXPECT_FALSE(info.string("Missing").has_value());
}

TEST(BundleInfo, MalformedListsAreRefused) {
    // In turn: no input, no plist root, a key without a value, a tag left open, an unknown entity,
    // and a root value that is not a dictionary.
    for (const char *bad : {"", "<dict></dict>", "<plist><dict><key>a</key></dict></plist>",
                            "<plist><dict><key>a</key><string>x</dict></plist>",
                            "<plist><dict><key>a</key><string>&bogus;</string></dict></plist>",
                            "<plist><array></array></plist>"})
        EXPECT_THROW(BundleInfo::parse(bad), PlistError) << bad;
}

TEST(BundleInfo, LocatesBesideTheExecutableThenInShare) {
    TempDir dir;
    auto bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "share" / "lumora-kiv");
    auto plist = [](const char *version) {
        return std::string("<plist><dict><key>CFBundleShortVersionString</key><string>") + version +
               "</string></dict></plist>";
    };
    // With no list in either place, locate returns an info without the key and does not throw.
    EXPECT_FALSE(BundleInfo::locate(bin).contains(kShortVersionKey));
    lumora::test::writeText(dir / "share" / "lumora-kiv" / "Info.plist", plist("2.0"));
    EXPECT_EQ(BundleInfo::locate(bin).string(kShortVersionKey), "2.0");
    lumora::test::writeText(bin / "Info.plist", plist("1.0"));
    EXPECT_EQ(BundleInfo::locate(bin).string(kShortVersionKey), "1.0");
    // parse throws on a list like this, but locate passes over it and falls back to the copy in
    // share.
    lumora::test::writeText(bin / "Info.plist", "<plist>broken");
    EXPECT_EQ(BundleInfo::locate(bin).string(kShortVersionKey), "2.0");
}

// Where the defaults live: the config folder is already "lumora-kiv", so the file sits right in
// it; a file that earlier builds left at the doubled path moves there once.
TEST(UserDefaults, DefaultLocationAndTheDoubledPathMovedOnce) {
    TempDir home, config;
    struct Case {
        const char *configHome;
        // A null configHome stands for an unset variable, in which case the folder is .config
        // under HOME.
        fs::path expected;
    } cases[] = {
        {nullptr, home / ".config/lumora-kiv/defaults.json"},
        {config.path().c_str(), config / "lumora-kiv/defaults.json"},
    };
    const char *oldHome = std::getenv("HOME");
    const char *oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because setenv may invalidate the pointers from getenv. The pointers
    // are later tested only for null, so that a variable that was unset is unset again and not
    // left empty.
    const std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", home.path().c_str(), 1);
    for (const auto &c : cases) {
        if (c.configHome)
            ::setenv("XDG_CONFIG_HOME", c.configHome, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(UserDefaults::defaultLocation(brevane::PlatformPaths::fromEnvironment()), c.expected);
    }
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    oldConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

    TempDir root;
    const auto paths = brevane::PlatformPaths::rootedAt(root.path());
    const fs::path doubled = paths.configFolder / "lumora-kiv" / "defaults.json";
    fs::create_directories(doubled.parent_path());
    lumora::test::writeText(doubled, R"({"kept":"yes"})");
    // This call does more than work out a path: it also moves the file found at the doubled one.
    const fs::path file = UserDefaults::defaultLocation(paths);
    EXPECT_EQ(file, paths.configFolder / "defaults.json");
    EXPECT_FALSE(fs::exists(doubled));
    EXPECT_EQ(UserDefaults(file).string("kept"), "yes");

    // Once the right file exists, a doubled one is left alone.
    fs::create_directories(doubled.parent_path());
    lumora::test::writeText(doubled, R"({"kept":"old"})");
    // Called for its effect alone; the path it returns is already known.
    UserDefaults::defaultLocation(paths);
    EXPECT_TRUE(fs::exists(doubled));
    EXPECT_EQ(UserDefaults(file).string("kept"), "yes");
}
