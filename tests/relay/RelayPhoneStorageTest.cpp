// What the phone state keeps on disk: a fetched text is gone from every state file, a text
// never fetched is gone once past its age, and a file from before secure delete keeps no text
// removed back then.
#include "tests/relay/PhoneServiceEnv.hpp"

#include "relay/PhoneStore.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

using namespace lumora::test;
using nlohmann::json;

TEST(RelayPhoneStorage, AFetchedTextLeavesNoCopyInTheStateFiles) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    ASSERT_EQ(h.inbound(kPhone, "the combination is 4-8-15"), 200);
    const auto held = h.files.stateFiles();

    const auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    const auto &sealed = pulled.body["messages"][0]["sealed"];
    // Its request line is written once the answer is out and the text has left the queue.
    ASSERT_TRUE(h.relay.waitForLog("/v1/sendblue/pull"));

    const auto left = h.files.stateFiles();
    for (const char *part : {"data", "eph"}) {
        SCOPED_TRACE(part);
        const auto bytes = sealed.at(part).get<std::string>();
        ASSERT_NE(held.find(bytes), std::string::npos) << "the search finds it while it is queued";
        EXPECT_EQ(left.find(bytes), std::string::npos);
    }
}

TEST(RelayPhoneStorage, ATextNeverFetchedIsGoneAfterItsAge) {
    ServiceEnv env([](auto &config) { config.queuedTextHours = 2; });
    TestDevice device;
    env.pair(device, kPhone);
    env.inbound(kPhone, "old");
    const auto oldData = env.column("SELECT data FROM queue").at(0);
    env.now += 3600;
    env.inbound(kPhone, "newer");

    env.now += 3601; // "old" is two hours and a second old, "newer" one hour
    ASSERT_NE(env.files.stateFiles().find(oldData), std::string::npos);
    env.inbound("+14155550999", "any call sweeps");
    EXPECT_EQ(env.files.stateFiles().find(oldData), std::string::npos);

    const auto pulled = json::parse(env.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body);
    ASSERT_EQ(pulled.at("messages").size(), 1u);
    EXPECT_EQ(opened(device, pulled["messages"][0]), "newer");
}

// The relay's wall clock steps 73 hours ahead seconds after a text was queued and a code issued:
// neither has aged more than those seconds.
TEST(RelayPhoneStorage, AStepOfTheWallClockAgesNothing) {
    ServiceEnv env;
    TestDevice bound, pairing;
    pairing.id = "device-2";
    env.pair(bound, kPhone);
    env.inbound(kPhone, "seconds before the step");
    const std::string other = "+14155550123";
    env.registerAt(pairing, other);
    const auto before = env.provider.calls().size();
    env.inbound(other, "pair");
    const auto code = env.provider.codeSentTo(other, before);
    ASSERT_TRUE(code);

    env.now += 5 + 73 * 3600;
    env.wallStep += 73 * 3600;
    env.service->sweep();
    env.inbound("+14155550999", "any call sweeps");

    const auto pulled = json::parse(env.call(bound, "/v1/sendblue/pull", {{"wait_ms", 0}}).body);
    ASSERT_EQ(pulled.at("messages").size(), 1u);
    EXPECT_EQ(opened(bound, pulled["messages"][0]), "seconds before the step");
    EXPECT_EQ(env.confirm(pairing, *code), "");
}

TEST(RelayPhoneStorage, AFileFromBeforeSecureDeleteKeepsNoTextRemovedBackThen) {
    PhoneDir files;
    const auto removed = brevane::crypto::base64(brevane::crypto::randomBytes(48));
    {
        // As an older relay left it: secure delete off, a text queued, pulled, checkpointed.
        ::close(::open(files.state().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(files.state().c_str(), &db), SQLITE_OK);
        const auto sql = R"(
PRAGMA journal_mode = WAL;
PRAGMA secure_delete = OFF;
CREATE TABLE binding(device TEXT PRIMARY KEY, number TEXT NOT NULL, signing_key BLOB NOT NULL,
    encryption_key BLOB NOT NULL, paired_at REAL NOT NULL);
INSERT INTO binding VALUES('kept', '+14155550100', 'signing', 'encryption', 1);
CREATE TABLE queue(id INTEGER PRIMARY KEY AUTOINCREMENT, device TEXT NOT NULL, handle TEXT NOT NULL,
    sender TEXT NOT NULL, sent_at TEXT NOT NULL, service TEXT NOT NULL, eph TEXT NOT NULL, nonce TEXT NOT NULL,
    data TEXT NOT NULL, received_at REAL NOT NULL);
INSERT INTO queue(device, handle, sender, sent_at, service, eph, nonce, data, received_at)
    VALUES('kept', '', '+14155550100', '', '', 'eph', 'nonce', ')" +
                         removed + R"(', 1);
PRAGMA wal_checkpoint(TRUNCATE);
DELETE FROM queue;
PRAGMA wal_checkpoint(TRUNCATE);
)";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_NE(files.stateFiles().find(removed), std::string::npos) << "the older file still holds it";

    {
        lumora::relay::PhoneStore store(files.state());
        EXPECT_EQ(files.stateFiles().find(removed), std::string::npos) << "gone once opened";
        const auto kept = store.binding("kept");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->number, "+14155550100");
    }
    EXPECT_EQ(files.stateFiles().find(removed), std::string::npos);
}
