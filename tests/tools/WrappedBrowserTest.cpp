// The yearly page of `brevane wrapped` in a real browser: headless Chromium reads the DOM and
// shoots the page. It must show the slides' texts and load nothing but the file itself.
#include "Brevane/foundation/Date.hpp"
#include "tests/support/Folders.hpp"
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
using lumora::test::shellQuoted;
using lumora::test::TempDir;

namespace {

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

bool browserContains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Five direct conversations in 2025, the first with `busiest` messages, the last under a long
// address: the widest rows the top-contacts slide has to hold.
std::string fiveContacts(int busiest) {
    const double day = brevane::dates::parseIso8601("2025-06-02T09:00:00Z")->seconds;
    const char *handles[] = {"+15550001001", "+15550001002", "+15550001003", "+15550001004",
                             "someone.with.a.rather.long.address@example.com"};
    std::string sql;
    int row = 0;
    for (int chat = 1; chat <= 5; ++chat) {
        sql += "INSERT INTO handle (ROWID, id) VALUES (" + std::to_string(chat) + ", '" + handles[chat - 1] +
               "');\nINSERT INTO chat (ROWID, guid, style, display_name) VALUES (" + std::to_string(chat) +
               ", 'c" + std::to_string(chat) + "', 45, '');\nINSERT INTO chat_handle_join VALUES (" +
               std::to_string(chat) + ", " + std::to_string(chat) + ");\n";
        const int messages = chat == 1 ? busiest : 1000 - chat * 100;
        for (int i = 0; i < messages; ++i) {
            ++row;
            sql += "INSERT INTO message (ROWID, guid, handle_id, text, date, is_from_me, is_read) VALUES (" +
                   std::to_string(row) + ", 'G" + std::to_string(row) + "', " + std::to_string(chat) +
                   ", 'ok', " + std::to_string(static_cast<long long>(day + row * 60.0)) +
                   ", 0, 1);\nINSERT INTO chat_message_join VALUES (" + std::to_string(chat) + ", " +
                   std::to_string(row) + ");\n";
        }
    }
    return sql;
}

// The first chromium on the PATH; the test is skipped (failed in CI) without one.
std::string chromiumOrEmpty() {
    const auto chromium = runShell("command -v chromium || command -v chromium-browser");
    return chromium.exitCode == 0 ? chromium.out.substr(0, chromium.out.find('\n')) : std::string();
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
    const std::string env = "HOME=" + shellQuoted(home.path()) +
                            " XDG_CACHE_HOME=" + shellQuoted(home / ".cache") +
                            " XDG_DATA_HOME=" + shellQuoted(home / ".local/share") +
                            " XDG_CONFIG_HOME=" + shellQuoted(home / ".config");
    const std::string tool = env + " '" + LUMORA_BIN_DIR + "/brevane' ";
    ASSERT_EQ(runShell(tool + "sync --messages " + shellQuoted(chat) + " --corpus " + shellQuoted(corpus) +
                       " >/dev/null")
                  .exitCode,
              0);
    ASSERT_EQ(runShell(tool + "wrapped --corpus " + shellQuoted(corpus) +
                       " --year 2025 --tz Europe/Berlin --out " + shellQuoted(page))
                  .exitCode,
              0);

    // The browser's own services (updates, accounts, spelling) stay off and no host name
    // resolves, so whatever the net log shows came from the page.
    const std::string chrome =
        env + " " + shellQuoted(browser) +
        " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --disable-default-apps "
        "--host-resolver-rules='MAP * ~NOTFOUND' --user-data-dir=" +
        shellQuoted(home / "profile") + " ";
    // A request the page makes carries its (opaque, "null") origin as initiator; the browser's own
    // carry "not an origin". A probe page with one outside image shows the log still tells them apart.
    auto pageInitiated = [&](const fs::path &file, const std::string &name) {
        const fs::path log = home / (name + ".json");
        const auto run = runShell(chrome + "--log-net-log=" + shellQuoted(log) + " --dump-dom " +
                                  shellQuoted("file://" + file.string()) + " 2>/dev/null");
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
    for (const char *text : {"Jan 1, 2025 — Dec 31, 2025", ">135<", "\u2022\u2022\u2022 1003",
                             "the day your phone didn't sleep", "60 seconds", "10:30 PM", "bar-label\">10am",
                             "this is how", "20 days", "The Rapid-Fire Lol Machine"})
        EXPECT_TRUE(browserContains(dom.out, text)) << text;
    EXPECT_TRUE(requests.empty()) << requests.front();
    const fs::path probe = home / "probe.html";
    lumora::test::writeText(probe, "<html><body><img src=\"http://example.invalid/x.png\"></body></html>");
    EXPECT_EQ(pageInitiated(probe, "probe").second, std::vector<std::string>{"http://example.invalid/x.png"});

    const fs::path shot = home / "page.png", blank = home / "blank.png", empty = home / "blank.html";
    lumora::test::writeText(empty, "<!DOCTYPE html><html><body></body></html>");
    for (const auto &[source, png] : {std::pair{page, shot}, std::pair{empty, blank}})
        ASSERT_EQ(runShell(chrome +
                           "--hide-scrollbars --window-size=390,844 --screenshot=" + shellQuoted(png) + " " +
                           shellQuoted("file://" + source.string()) + " >/dev/null 2>&1")
                      .exitCode,
                  0);
    ASSERT_TRUE(fs::exists(shot));
    // A white page compresses to almost nothing; the cover's text does not.
    EXPECT_GT(fs::file_size(shot), 2 * fs::file_size(blank));
}

// At a phone's 360 px every count of the top contacts stays inside its rounded box, whatever the
// name beside it: the page is measured in the browser, not guessed from the style sheet.
TEST(WrappedBrowser, TopContactsFitAPhone) {
    const std::string browser = chromiumOrEmpty();
    if (browser.empty()) {
        const char *ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "chromium is missing in CI";
        GTEST_SKIP() << "chromium is not installed; scripts/install-deps installs it";
    }
    TempDir home;
    const fs::path chat = home / "chat.db", corpus = home / "corpus.sqlite", page = home / "page.html";
    lumora::test::runSqlScript(chat,
                               readText(fixturePath("sources/messages_schema.sql")) + fiveContacts(2178));
    const std::string env = "HOME=" + shellQuoted(home.path()) +
                            " XDG_CACHE_HOME=" + shellQuoted(home / ".cache") +
                            " XDG_DATA_HOME=" + shellQuoted(home / ".local/share") +
                            " XDG_CONFIG_HOME=" + shellQuoted(home / ".config");
    const std::string tool = env + " '" + LUMORA_BIN_DIR + "/brevane' ";
    ASSERT_EQ(runShell(tool + "sync --messages " + shellQuoted(chat) + " --corpus " + shellQuoted(corpus) +
                       " >/dev/null")
                  .exitCode,
              0);
    ASSERT_EQ(runShell(tool + "wrapped --corpus " + shellQuoted(corpus) + " --year 2025 --tz UTC --out " +
                       shellQuoted(page) + " >/dev/null")
                  .exitCode,
              0);
    std::string html = readText(page);
    ASSERT_TRUE(browserContains(html, ">2,178<"));
    // A copy of the page that writes down which rows spill out of the list's box. Headless
    // Chromium lays a window out at least 500 px wide, so the copy runs in a 360 px frame of
    // its own and writes its findings onto the outer page, whose DOM is dumped.
    const std::string probe = R"(<script>
const box = document.querySelector('.bubbles').getBoundingClientRect();
const cut = [...document.querySelectorAll('.bubble-row')].filter(row => {
  const count = row.querySelector('.count').getBoundingClientRect();
  return count.right > box.right || count.left < box.left || row.scrollWidth > row.clientWidth;
}).map(row => row.querySelector('.count').textContent);
parent.document.body.setAttribute('data-width', String(window.innerWidth));
parent.document.body.setAttribute('data-cut', cut.join(' ') || 'none');
</script>)";
    html.insert(html.rfind("</body>"), probe);
    std::string framed;
    for (const char c : html)
        framed += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    const fs::path measured = home / "measured.html";
    lumora::test::writeText(measured, "<!doctype html><html><body style=\"margin:0\"><iframe "
                                      "style=\"width:360px;height:780px;border:0\" srcdoc=\"" +
                                          framed + "\"></iframe></body></html>");
    const auto dom = runShell(env + " " + shellQuoted(browser) +
                              " --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run "
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--force-prefers-reduced-motion --host-resolver-rules='MAP * ~NOTFOUND' "
                              "--window-size=500,800 --user-data-dir=" +
                              shellQuoted(home / "profile") + " --dump-dom " +
                              shellQuoted("file://" + measured.string()) + " 2>/dev/null");
    ASSERT_EQ(dom.exitCode, 0);
    ASSERT_TRUE(browserContains(dom.out, "data-width=\"360\"")) << dom.out.substr(0, 400);
    EXPECT_TRUE(browserContains(dom.out, "data-cut=\"none\"")) << dom.out.substr(dom.out.find("<body"), 120);
}
