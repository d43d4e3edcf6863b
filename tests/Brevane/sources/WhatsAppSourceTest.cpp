/*
 * Checks reading a WhatsApp container: chat messages and calls become one batch with a combined
 * watermark, and contacts load through a separate directory reader. The fixture builds three
 * databases from SQL scripts, and a test may then alter or delete them before it reads. Reads work
 * on copies in a private folder, which must be empty again afterwards, on success and on failure
 * alike. The pure helpers for watermarks, aliases and send links are tested without any database.
 */
#include "Brevane/sources/WhatsAppSource.hpp"
#include "Brevane/sources/AppleDate.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "Brevane/sources/WhatsAppDirectory.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brevane;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runSqlScript;
using lumora::test::TempDir;

namespace {

// A WhatsApp container built from the fixture scripts, and a private folder for the copies.
class WhatsAppContainer : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so a test may drop tables or delete files without
    // affecting the next one.
    void SetUp() override {
        std::filesystem::create_directories(container());
        std::filesystem::create_directories(copies());
        runSqlScript(container() / "ChatStorage.sqlite", readText(fixturePath("whatsapp/ChatStorage.sql")));
        runSqlScript(container() / "CallHistory.sqlite", readText(fixturePath("whatsapp/CallHistory.sql")));
        runSqlScript(container() / "ContactsV2.sqlite", readText(fixturePath("whatsapp/ContactsV2.sql")));
    }

    std::filesystem::path container() const { return m_dir / "group.net.whatsapp.WhatsApp.shared"; }
    std::filesystem::path copies() const { return m_dir / "tmp"; }
    // The folder itself has to survive a read, as is_empty throws when the path does not exist.
    bool copiesRemoved() const { return std::filesystem::is_empty(copies()); }

    // Builds a new source for each call, so the watermark string is the one thing carried from an
    // earlier read. With the default lookback of 0 the cutoff equals now.
    SourceBatch read(std::optional<std::string> watermark, Date now = Date{700000650}, double lookback = 0) {
        WhatsAppSource source(container(), lookback, now, copies());
        std::optional<Watermark> since;
        if (watermark) since = Watermark{*watermark};
        return source.read(since);
    }

    static std::vector<std::string> ids(const SourceBatch &batch) {
        std::vector<std::string> out;
        for (const auto &m : batch.messages)
            out.push_back(m.sourceMessageID);
        return out;
    }

    TempDir m_dir;
};

// Builds an expected message with isRead set to true throughout; the raw date goes through the
// same AppleDate conversion that gives the expected value its time.
SourceMessage message(std::string id, std::string conversation, std::optional<std::string> sender,
                      bool fromMe, std::int64_t rawDate, ArchiveMessageKind kind,
                      std::optional<std::string> text = std::nullopt) {
    SourceMessage m;
    m.sourceMessageID = std::move(id);
    m.sourceConversationID = std::move(conversation);
    m.senderAlias = std::move(sender);
    m.isFromMe = fromMe;
    m.sentAt = AppleDate::date(rawDate);
    m.kind = kind;
    m.text = std::move(text);
    m.isRead = true;
    return m;
}

const std::string kAnn = "15551234567@s.whatsapp.net";
const std::string kGroup = "120363001@g.us";

} // namespace

TEST(WhatsAppWatermark, ParsesOnlyTheCombinedForm) {
    using W = WhatsAppSource::CombinedWatermark;
    // The number after m is the chat mark and the one after c the call mark. Either may carry a
    // sign.
    EXPECT_EQ(W::parse("m1520c37"), (W{1520, 37}));
    EXPECT_EQ(W::parse("m-3c+4"), (W{-3, 4}));
    // The largest 64-bit value still parses; one more, in the list below, overflows and must be
    // refused, not wrapped.
    EXPECT_EQ(W::parse("m9223372036854775807c0"), (W{INT64_MAX, 0}));
    for (const char *bad :
         {"m12c", "mc5", "12c5", "m12", "m1x2c5", "", "m+c1", "m9223372036854775808c0", "m1c2c3"})
        EXPECT_EQ(W::parse(bad), std::nullopt) << bad;
    EXPECT_EQ((W{1520, 37}).text(), "m1520c37");
}

TEST(WhatsAppJids, AliasBySuffix) {
    EXPECT_EQ(WhatsAppSource::alias("15551234567@s.whatsapp.net"), "+15551234567");
    // Only the digits before the @ are kept, so "1-555:12" becomes +155512; with no digits at all,
    // as in "abc", there is no alias.
    EXPECT_EQ(WhatsAppSource::alias("1-555:12@s.whatsapp.net"), "+155512");
    EXPECT_EQ(WhatsAppSource::alias("abc@s.whatsapp.net"), std::nullopt);
    // A lid is not a phone number, so it stays whole, suffix included, and gets no plus sign.
    EXPECT_EQ(WhatsAppSource::alias("98765@lid"), "98765@lid");
    EXPECT_EQ(WhatsAppSource::alias("120363001@g.us"), std::nullopt);
    EXPECT_EQ(WhatsAppSource::alias("status@broadcast"), std::nullopt);
}

TEST(WhatsAppSendURL, PhoneKeysOnly) {
    EXPECT_EQ(WhatsAppSource::sendURL("+1 (555) 123-4567", ""), "whatsapp://send?phone=15551234567");
    // The ampersand and the percent sign must be escaped or they would change how the link is
    // parsed, while the question mark may stay. Empty text leaves out the text parameter
    // altogether.
    EXPECT_EQ(WhatsAppSource::sendURL("15551234567", "Hi & bye? 100%"),
              "whatsapp://send?phone=15551234567&text=Hi%20%26%20bye?%20100%25");
    // Escaping works on UTF-8 bytes, so the one accented letter becomes two escapes.
    EXPECT_EQ(WhatsAppSource::sendURL("5551234567", "caf\u00e9"),
              "whatsapp://send?phone=5551234567&text=caf%C3%A9");
    // Having digits is not enough: the lid below has them too, but is refused for not being a
    // phone number.
    EXPECT_EQ(WhatsAppSource::sendURL("ann@example.com", "hi"), std::nullopt);
    EXPECT_EQ(WhatsAppSource::sendURL("98765@lid", ""), std::nullopt);
    EXPECT_EQ(WhatsAppSource::sendURL("call me", ""), std::nullopt);
}

TEST_F(WhatsAppContainer, FullReadWithoutWatermark) {
    EXPECT_TRUE(WhatsAppSource::isInstalled(container()));
    const SourceBatch batch = read(std::nullopt);
    EXPECT_TRUE(copiesRemoved());

    // The sessions come first and the conversations known only from calls follow. A jid without an
    // alias, such as abc, gets an empty participant list.
    const std::vector<SourceConversation> conversations{
        {kAnn, ConversationKind::direct, "Ann", {"+15551234567"}},
        {kGroup, ConversationKind::group, "Climbing", {"+15551234567", "+4477001122", "98765@lid"}},
        {"98765@lid", ConversationKind::direct, std::nullopt, {"98765@lid"}},
        {"abc@s.whatsapp.net", ConversationKind::direct, std::nullopt, {}},
        // From the call history: one conversation for a number not among the sessions, one group.
        {"4477009999@s.whatsapp.net", ConversationKind::direct, std::nullopt, {"+4477009999"}},
        {"120363777@g.us", ConversationKind::group, std::nullopt, {}},
    };
    EXPECT_EQ(batch.conversations, conversations);

    using K = ArchiveMessageKind;
    const std::vector<SourceMessage> messages{
        message("98765@lid/S11", "98765@lid", "98765@lid", false, 100, K::text, "old lid"),
        message(kAnn + "/S1", kAnn, "+15551234567", false, 700000000, K::text, "hello"),
        message(kAnn + "/S2", kAnn, std::nullopt, true, 700000100, K::text, "hi back"),
        message(kAnn + "/S3", kAnn, "+15551234567", false, 700000200, K::media), // caption dropped
        message(kAnn + "/S4", kAnn, "+15551234567", false, 700000300, K::tombstone),
        // From the group jid: the sender is the joined member.
        message(kGroup + "/S5", kGroup, "+4477001122", false, 700000400, K::text, "group hi"),
        message("pk-6", kAnn, "+15551234567", false, 700000500, K::unknown),
        message(kAnn + "/S7", kAnn, "+15551234567", false, 700000600, K::unknown),
        message(kAnn + "/S10", kAnn, "+15551234567", false, 700000700, K::text, "real date"),
        message("abc@s.whatsapp.net/", "abc@s.whatsapp.net", std::nullopt, true, 700000800, K::text,
                "to abc"),
        message("call-CALL1", kAnn, std::nullopt, false, 700000900, K::call),
        message("call-CALL3", "4477009999@s.whatsapp.net", std::nullopt, false, 700001100, K::call),
        message("call-pk-4", "4477009999@s.whatsapp.net", std::nullopt, false, 700001200, K::call),
        message("call-CALL5", "120363777@g.us", std::nullopt, false, 700001300, K::call),
    };
    // Stops the test on a size mismatch, as the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(batch.messages.size(), messages.size()) << ::testing::PrintToString(ids(batch));
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(batch.messages[i], messages[i]) << i;
    // Both marks are set even though the read began with no watermark.
    EXPECT_EQ(batch.watermark, Watermark{"m12c5"});
}

TEST_F(WhatsAppContainer, IncrementalReadTakesNewerKeysAndTheLookbackWindow) {
    // Above mark 10, or dated at or after the cutoff 700000650.
    SourceBatch batch = read("m10c4", Date{700000750}, 100);
    // S11 is dated 100, so only its key can bring it in. CALL3, at 700001100, lies past the cutoff
    // and is still absent: the lookback window widens the chat messages, while calls go by their
    // key alone.
    EXPECT_EQ(ids(batch), (std::vector<std::string>{"98765@lid/S11", kAnn + "/S10", "abc@s.whatsapp.net/",
                                                    "call-CALL5"}));
    EXPECT_EQ(batch.watermark, Watermark{"m12c5"});
    EXPECT_EQ(batch.conversations.size(), 5u) << "every session, plus the new call conversation";

    // A malformed watermark is a full read.
    EXPECT_EQ(read("m10x").messages.size(), 14u);
}

TEST_F(WhatsAppContainer, MarksBeyondTheTableRestart) {
    // Marks 500 and 900 exceed the highest keys, 12 and 5. Taken literally they would hide every
    // row, so both tables are read from the start and the marks drop back to real keys.
    const SourceBatch batch = read("m500c900");
    EXPECT_EQ(batch.messages.size(), 14u);
    EXPECT_EQ(batch.watermark, Watermark{"m12c5"});
}

TEST_F(WhatsAppContainer, EmptyTablesKeepTheWatermarkMarks) {
    runSqlScript(container() / "ChatStorage.sqlite", "DELETE FROM ZWAMESSAGE;");
    runSqlScript(container() / "CallHistory.sqlite", "DELETE FROM ZWACDCALLEVENT;");
    // With no rows there is no highest key to restart from, so the old marks stay instead of
    // falling to zero.
    const SourceBatch batch = read("m500c900");
    EXPECT_TRUE(batch.messages.empty());
    EXPECT_EQ(batch.watermark, Watermark{"m500c900"});
}

TEST_F(WhatsAppContainer, MissingCallHistoryKeepsTheCallMark) {
    std::filesystem::remove(container() / "CallHistory.sqlite");
    // The two halves move separately: the chat mark advances from 11 to 12 while the call mark
    // stays at 37, although the file is gone.
    const SourceBatch batch = read("m11c37");
    EXPECT_EQ(batch.watermark, Watermark{"m12c37"});
    for (const auto &m : batch.messages)
        EXPECT_NE(m.kind, ArchiveMessageKind::call);
    // With no earlier mark to keep, the call half starts at 0.
    EXPECT_EQ(read(std::nullopt).watermark, Watermark{"m12c0"});
}

TEST_F(WhatsAppContainer, FailuresRemoveTheCopies) {
    // A broken call history fails the whole read, after the chat storage was read.
    runSqlScript(container() / "CallHistory.sqlite", "DROP TABLE ZWACDCALLEVENTPARTICIPANT;");
    EXPECT_THROW(read(std::nullopt), SQLiteError);
    EXPECT_TRUE(copiesRemoved());

    // A missing chat storage is an error, unlike a missing call history, which a read tolerates.
    std::filesystem::remove(container() / "ChatStorage.sqlite");
    EXPECT_FALSE(WhatsAppSource::isInstalled(container()));
    EXPECT_ANY_THROW(read(std::nullopt));
    EXPECT_TRUE(copiesRemoved());
}

TEST_F(WhatsAppContainer, DirectoryReadsNamedContactsWithDigits) {
    const auto contacts = WhatsAppDirectory::load(container(), copies());
    EXPECT_TRUE(copiesRemoved());
    // Names keep their surrounding spaces and equal contacts are not merged. Phone numbers are
    // bare digits, and the lid is given without its suffix.
    const std::vector<WhatsAppContact> expected{
        {"Ann Example", "15551234567", "98765"},
        {" Bo ", "4477001122", std::nullopt},
        {"Cy", "4477001133", std::nullopt},
        {"Ann Example", "15551234567", "98765"},
    };
    EXPECT_EQ(contacts, expected);

    // A database that exists but lacks its table is an error; below, a database that is not there
    // simply means no contacts.
    runSqlScript(container() / "ContactsV2.sqlite", "DROP TABLE ZWAADDRESSBOOKCONTACT;");
    EXPECT_THROW(WhatsAppDirectory::load(container(), copies()), SQLiteError);
    EXPECT_TRUE(copiesRemoved());

    std::filesystem::remove(container() / "ContactsV2.sqlite");
    EXPECT_TRUE(WhatsAppDirectory::load(container(), copies()).empty());
}
