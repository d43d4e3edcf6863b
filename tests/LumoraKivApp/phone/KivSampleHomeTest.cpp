// The sample workspace over a home full of the user's real files, built as main builds it: the
// user changes a setting, connects a calendar folder and pairs a phone (over a real relay whose
// texting provider is a fake), and every file of the home is byte for byte what it was, with
// nothing added. What the sample kept goes with its throwaway folder. (Here for the relay.)
#include "LumoraKivApp/shell/KivAppHome.hpp"
#include "LumoraKivApp/shell/KivAppParts.hpp"

#include "tests/LumoraKivApp/phone/PhoneConversationEnv.hpp"
#include "tests/relay/PhoneHarness.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::kPhone;
using test::PhoneConversationEnv;

// Every entry below `root`: its kind, mode and bytes.
std::map<std::string, std::string> contentsOf(const fs::path &root) {
    std::map<std::string, std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode) + ":";
        if (entry.is_regular_file()) what += test::readText(entry.path());
        found[fs::relative(entry.path(), root).string()] = what;
    }
    return found;
}

void put(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    test::writeText(file, text);
}

TEST(KivSampleHome, TheSampleWorkspaceLeavesEveryRealFileAsItWas) {
    test::guiApp();
    test::PhoneHarness relay;
    test::TempDir dir;
    const fs::path home = dir / "home";
    const auto real = brevane::PlatformPaths::rootedAt(home);
    put(real.configFolder / "defaults.json",
        R"({"lumoraKivCalendarFolder.v1": "/srv/calendars", "userName": "Robin"})");
    put(real.supportFolder / "work-decisions.json", R"({"onboardingCompleted": true})");
    put(real.supportFolder / "phone-channel-pairing.app.lumora.kiv.json",
        R"({"number": "+14155550111", "line": "+14155550199", "pairedAt": 1700000000})");
    put(real.supportFolder / "agent-memory" / "people" / "robin.md", "- Prefers mornings\n");
    const fs::path calendars = home / "Calendars";
    put(calendars / "work.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    const auto before = contentsOf(home);

    const fs::path scratch = dir / "tmp";
    fs::create_directories(scratch);
    test::ScopedEnv tmp("TMPDIR", scratch.c_str());
    test::ScopedEnv homeVariable("HOME", home.c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").c_str());
    test::ScopedEnv cache("XDG_CACHE_HOME", (home / ".cache").c_str());
    {
        KivAppHome sample(true);
        ASSERT_TRUE(sample.isValid());
        EXPECT_EQ(sample.lockOutcome(), std::nullopt);
        KivAppParts parts(sample, KivLaunchFlags::parse({"lumora-kiv", "--demo"}),
                          BundleInfo::fromStrings({{kRelayBaseURLKey, relay.baseURL()},
                                                   {kRelaySecretKey, test::kTestSecret},
                                                   {"CFBundleIdentifier", "app.lumora.kiv"}}));
        parts.state.start();

        parts.state.saveProfile("Sam Sample", "sam@example.com", std::nullopt);
        auto &calendar = parts.neighbours.calendar();
        calendar.connectCalendar();
        calendar.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(calendars.string())));
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong(
            [&] { return calendar.status() != KivCalendarStore::Status::Off; }));
        EXPECT_EQ(calendar.status(), KivCalendarStore::Status::Connected);

        auto &phone = parts.neighbours.phoneChannel();
        phone.beginPairing(kPhone);
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !phone.busy(); }));
        const auto sent = relay.provider.calls().size();
        ASSERT_EQ(relay.inbound(kPhone, "hello"), 200);
        const auto code = relay.provider.codeSentTo(kPhone, sent);
        ASSERT_TRUE(code);
        phone.completePairing(*code);
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !phone.busy(); }));
        ASSERT_TRUE(phone.isPaired()) << phone.pairingError();
        // The sample launch itself goes on with what it was given.
        EXPECT_EQ(parts.telemetry.userName(), "Sam Sample");
    }
    EXPECT_EQ(contentsOf(home), before);
    EXPECT_TRUE(fs::is_empty(scratch)) << "the throwaway folder is gone with the launch";
}

} // namespace
} // namespace lumora
