// The yearly page of `brevane wrapped` in a real browser: headless Chromium reads the DOM and
// shoots the page. It must show the slides' texts and load nothing but the file itself.
#include "Brevane/foundation/Date.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runShell;
using lumora::test::TempDir;

namespace {

std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// Three direct conversations in March 2025: each day they ask at 09:00 UTC, the user answers a
// minute later and writes again at 21:30.
std::string syntheticYear() {
    const double march = brevane::dates::parseIso8601("2025-03-01T00:00:00Z")->seconds;
    std::string sql =
        "INSERT INTO handle (ROWID, id) VALUES (1, '+15550001001'), (2, '+15550001002'), (3, "
        "'+15550001003');\nINSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, "
        "''), (2, 'c2', 45, ''), (3, 'c3', 45, '');\nINSERT INTO chat_handle_join VALUES (1, 1), (2, 2), "
        "(3, 3);\n";
    int row = 0;
    for (int chat = 1; chat <= 3; ++chat) {
        for (int day = 0; day < 5 + chat * 5; ++day) {
            const double base = march + day * 86400.0;
            const struct {
                double at;
                int fromMe;
                const char *text;
            } messages[] = {{base + 9 * 3600.0, 0, "free later?"},
                            {base + 9 * 3600.0 + 60, 1, "haha yes"},
                            {base + 21.5 * 3600.0, 1, "lol night"}};
            for (const auto &m : messages) {
                ++row;
                sql +=
                    "INSERT INTO message (ROWID, guid, handle_id, text, date, is_from_me, is_read) VALUES (" +
                    std::to_string(row) + ", 'G" + std::to_string(row) + "', " +
                    std::to_string(m.fromMe ? 0 : chat) + ", '" + m.text + "', " +
                    std::to_string(static_cast<long long>(m.at)) + ", " + std::to_string(m.fromMe) +
                    ", 1);\n";
                sql += "INSERT INTO chat_message_join VALUES (" + std::to_string(chat) + ", " +
                       std::to_string(row) + ");\n";
            }
        }
    }
    return sql;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(WrappedBrowser, PageRendersOfflineInChromium) {
    const auto chromium = runShell("command -v chromium || command -v chromium-browser");
    std::string browser = chromium.out.substr(0, chromium.out.find('\n'));
    if (chromium.exitCode != 0 || browser.empty()) {
        const char *ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "chromium is missing in CI (scripts/install-deps installs it)";
        GTEST_SKIP() << "chromium is not installed; scripts/install-deps installs it";
    }
    TempDir home;
    const fs::path chat = home / "chat.db", corpus = home / "corpus.sqlite", page = home / "page.html";
    lumora::test::runSqlScript(chat, readText(fixturePath("sources/messages_schema.sql")) + syntheticYear());
    const std::string env = "HOME=" + q(home.path()) + " XDG_CACHE_HOME=" + q(home / ".cache") +
                            " XDG_DATA_HOME=" + q(home / ".local/share") +
                            " XDG_CONFIG_HOME=" + q(home / ".config");
    const std::string tool = env + " '" + LUMORA_BIN_DIR + "/brevane' ";
    ASSERT_EQ(
        runShell(tool + "sync --messages " + q(chat) + " --corpus " + q(corpus) + " >/dev/null").exitCode, 0);
    ASSERT_EQ(
        runShell(tool + "wrapped --corpus " + q(corpus) + " --year 2025 --tz Europe/Berlin --out " + q(page))
            .exitCode,
        0);

    // The browser's own services (updates, accounts, spelling) stay off and no host name
    // resolves, so whatever the net log shows came from the page.
    const std::string chrome =
        env + " " + q(browser) +
        " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --disable-default-apps "
        "--host-resolver-rules='MAP * ~NOTFOUND' --user-data-dir=" +
        q(home / "profile") + " ";
    // A request the page makes carries its (opaque, "null") origin as initiator; the browser's own
    // carry "not an origin". A probe page with one outside image shows the log still tells them apart.
    auto pageInitiated = [&](const fs::path &file, const std::string &name) {
        const fs::path log = home / (name + ".json");
        const auto run = runShell(chrome + "--log-net-log=" + q(log) + " --dump-dom " +
                                  q("file://" + file.string()) + " 2>/dev/null");
        std::vector<std::string> urls;
        const auto events =
            nlohmann::json::parse(readText(log), nullptr, false).value("events", nlohmann::json::array());
        for (const auto &event : events) {
            const auto params = event.value("params", nlohmann::json::object());
            if (params.contains("initiator") && params["initiator"] != "not an origin")
                urls.push_back(params.value("url", ""));
        }
        return std::pair{run, urls};
    };
    const auto [dom, requests] = pageInitiated(page, "page");
    ASSERT_EQ(dom.exitCode, 0);
    for (const char *text : {"Jan 1, 2025 — Jan 1, 2026", ">135<", "+15550001003",
                             "the day your phone didn't sleep", "60 seconds", "10:30 PM", "bar-label\">10am",
                             "this is how", "20 days", "The Rapid-Fire Lol Machine"})
        EXPECT_TRUE(contains(dom.out, text)) << text;
    EXPECT_TRUE(requests.empty()) << requests.front();
    const fs::path probe = home / "probe.html";
    lumora::test::writeText(probe, "<html><body><img src=\"http://example.invalid/x.png\"></body></html>");
    EXPECT_EQ(pageInitiated(probe, "probe").second, std::vector<std::string>{"http://example.invalid/x.png"});

    const fs::path shot = home / "page.png", blank = home / "blank.png", empty = home / "blank.html";
    lumora::test::writeText(empty, "<!DOCTYPE html><html><body></body></html>");
    for (const auto &[source, png] : {std::pair{page, shot}, std::pair{empty, blank}})
        ASSERT_EQ(runShell(chrome + "--hide-scrollbars --window-size=390,844 --screenshot=" + q(png) + " " +
                           q("file://" + source.string()) + " >/dev/null 2>&1")
                      .exitCode,
                  0);
    ASSERT_TRUE(fs::exists(shot));
    // A white page compresses to almost nothing; the cover's text does not.
    EXPECT_GT(fs::file_size(shot), 2 * fs::file_size(blank));
}
