// The private channel: the note-to-self thread and the threads where the test text came back
// are found after every applied analysis; the test send goes through the sender on a worker.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/EchoThreads.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

namespace {

using namespace lumora;
using namespace lumora::test;
using brevane::ContactThread;
using brevane::RawMessage;

// A thread whose last message is the test text, `fromMe` or not, `after` seconds after `sentAt`.
ContactThread echoOfTest(const std::string &handle, brevane::Date sentAt, double after, bool fromMe) {
    // The test text is added last, after the ordinary messages, with its date counted from the
    // moment of the test and not from the clock.
    auto t = thread(handle, sentAt, 2, 2, 1);
    t.messages.push_back({sentAt.adding(after), fromMe, KivAppState::kSelfThreadTestText, true});
    return t;
}

KivAppState::Analysis analysisOf(std::vector<ContactThread> threads) {
    KivAppState::Analysis a;
    a.threads = std::move(threads);
    return a;
}

class RecordingSender final : public KivMessagesSenderService {
  public:
    // A failing send throws before anything is noted, so `sent` holds only texts that went out.
    // The exception's text is what the state shows as the result.
    void send(const std::string &text, const std::string &handleID) override {
        if (fail) throw SendFailure("Automation is blocked.");
        sent.push_back(text + " -> " + handleID);
    }
    // Atomic because the test sets it on its own thread while send reads it on the worker.
    std::atomic<bool> fail = false;
    std::vector<std::string> sent; // read after the worker has handed over
};

// The state gets a plain pointer to the sender and a clock that refers to env, so both must
// outlive it. The tests declare them before the state for that reason.
std::unique_ptr<KivAppState> makeWithSender(AppStateEnv &env, KivMessagesSenderService &sender) {
    auto neighbours = env.standIns.neighbours();
    neighbours.messagesSender = &sender;
    return std::make_unique<KivAppState>(
        env.paths, KivLaunchFlags::parse({"lumora-kiv"}), [&env] { return env.now; }, env.pass.services,
        std::move(neighbours));
}

} // namespace

TEST(AppStatePrivateChannel, DetectionMarksTheSelfThreadAndTheEchoesOfTheTest) {
    AppStateEnv env;
    const auto sentAt = env.now.adding(-3'600);
    brevane::KivSelfThreadLedger ledger;
    // Echoes are looked for against recorded sends, so without this record the test text in a
    // thread would mean nothing.
    ledger.recordSend(KivAppState::kSelfThreadTestText, sentAt);
    struct Case {
        const char *name;
        std::vector<ContactThread> threads;
        // Private handles can be several, while the target, where the next test goes, is one or
        // none.
        std::set<std::string> privateHandles;
        std::optional<std::string> target;
    };
    // The two numbers for echoThread are pairs and single messages: 4 and 2, or 3 and 4, both make
    // 10 messages, so only the number of pairs differs. For echoes, 300 seconds after the test
    // still counts and 660 does not. In the last case "a" is the smaller handle, yet the detected
    // "self" is the target.
    const std::vector<Case> cases = {
        {"4 pairs in 10 messages",
         {echoThread("self", env.now, 4, 2), thread("b", env.now, 3, 3)},
         {"self"},
         "self"},
        {"3 pairs in 10 messages", {echoThread("self", env.now, 3, 4)}, {}, std::nullopt},
        {"the test text 5 minutes after the test", {echoOfTest("t", sentAt, 300, true)}, {"t"}, "t"},
        {"the test text 11 minutes after the test", {echoOfTest("t", sentAt, 660, true)}, {}, std::nullopt},
        {"an echo received from someone else is private but never the target",
         {echoOfTest("other", sentAt, 60, false)},
         {"other"},
         std::nullopt},
        {"the smaller of two echo handles is the target",
         {echoOfTest("z", sentAt, 60, true), echoOfTest("m", sentAt, 60, true)},
         {"m", "z"},
         "m"},
        {"the detected thread wins over an echo",
         {echoOfTest("a", sentAt, 60, true), echoThread("self", env.now, 4, 0)},
         {"a", "self"},
         "self"},
    };
    for (const auto &c : cases) {
        auto state = env.make();
        // Set before the analysis is applied, because that is when the echoes are compared with
        // the ledger.
        AppStateAccess::setSelfThreadLedger(*state, ledger);
        AppStateAccess::apply(*state, analysisOf(c.threads));
        EXPECT_EQ(state->privateChannelHandleIDs(), c.privateHandles) << c.name;
        EXPECT_EQ(state->selfThreadHandleID(), c.target) << c.name;
    }
}

TEST(AppStatePrivateChannel, TheTestSendIsRecordedAndSaved) {
    AppStateEnv env;
    RecordingSender sender;
    auto state = makeWithSender(env, sender);
    state->sendSelfThreadTest(); // no self-thread yet
    EXPECT_FALSE(state->isSendingSelfThreadTest());
    EXPECT_FALSE(state->selfThreadTestResult());

    // Applying an analysis is what finds the self-thread; from here on a send has somewhere to go.
    AppStateAccess::apply(*state, analysisOf({echoThread("self", env.now, 4, 0)}));
    // The result contains a formatted time, so language and time zone are fixed for the expected
    // text to hold on any machine.
    ScopedLocale locale("en_US");
    ScopedTimeZone zone("UTC");
    state->sendSelfThreadTest();
    // The flag is set before the call returns and cleared once the worker's result has been taken
    // in, so waiting for it makes `sent` ready to read.
    EXPECT_TRUE(state->isSendingSelfThreadTest());
    ASSERT_TRUE(processUntil([&] { return !state->isSendingSelfThreadTest(); }));
    EXPECT_EQ(sender.sent,
              std::vector<std::string>{std::string(KivAppState::kSelfThreadTestText) + " -> self"});
    // The character before "AM" is a narrow no-break space, not a plain one.
    EXPECT_EQ(state->selfThreadTestResult(), "Test sent 12:00\u202fAM");
    const auto file = env.support() / KivAppState::kSelfThreadLedgerFileName;
    const auto saved = brevane::files::readFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(brevane::KivSelfThreadLedger::decode(*saved), state->selfThreadLedger());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves the permission bits: the owner may read and write, and nobody else may do
    // either.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A fresh state reads the ledger back.
    auto reread = env.make();
    // One record, not two: the first call, made without a self-thread, left nothing behind.
    EXPECT_EQ(reread->selfThreadLedger().records.size(), 1U);
}

TEST(AppStatePrivateChannel, AFailingSendShowsItsTextAndRecordsNothing) {
    AppStateEnv env;
    RecordingSender sender;
    sender.fail = true;
    auto state = makeWithSender(env, sender);
    AppStateAccess::apply(*state, analysisOf({echoThread("self", env.now, 4, 0)}));
    state->sendSelfThreadTest();
    ASSERT_TRUE(processUntil([&] { return !state->isSendingSelfThreadTest(); }));
    EXPECT_EQ(state->selfThreadTestResult(), "Automation is blocked.");
    EXPECT_TRUE(state->selfThreadLedger().records.empty());
    // A failed send does not even create the file.
    EXPECT_FALSE(std::filesystem::exists(env.support() / KivAppState::kSelfThreadLedgerFileName));
}

TEST(AppStatePrivateChannel, OnlyTheNewestHundredTestsAreKept) {
    AppStateEnv env;
    RecordingSender sender;
    auto state = makeWithSender(env, sender);
    AppStateAccess::apply(*state, analysisOf({echoThread("self", env.now, 4, 0)}));
    for (int i = 0; i < 101; ++i) {
        // Each send gets its own second, so the records can be told apart by date.
        env.now = env.now.adding(1);
        state->sendSelfThreadTest();
        // Waiting for each send keeps the clock from moving while one is still under way.
        ASSERT_TRUE(processUntil([&] { return !state->isSendingSelfThreadTest(); }));
    }
    const auto saved = brevane::files::readFile(env.support() / KivAppState::kSelfThreadLedgerFileName);
    ASSERT_TRUE(saved);
    const auto ledger = brevane::KivSelfThreadLedger::decode(*saved);
    ASSERT_EQ(ledger.records.size(), 100U);
    // The last of the 101 sends is at env.now and the first was 100 seconds earlier. With 100
    // kept, the oldest is at 99 seconds before, so the first one is gone.
    EXPECT_EQ(ledger.records.front().sentAt, env.now.adding(-99));
}

TEST(AppStatePrivateChannel, AnUndecodableLedgerReadsAsEmptyAndIsMovedAsideBeforeTheNextSave) {
    AppStateEnv env;
    // The file is there before the state is made, so the state meets it when it reads its ledger.
    AppStateEnv::write(env.support() / KivAppState::kSelfThreadLedgerFileName, R"({"text":"a"})");
    RecordingSender sender;
    auto state = makeWithSender(env, sender);
    EXPECT_TRUE(state->selfThreadLedger().records.empty());
    AppStateAccess::apply(*state, analysisOf({echoThread("self", env.now, 4, 0)}));
    state->sendSelfThreadTest();
    ASSERT_TRUE(processUntil([&] { return !state->isSendingSelfThreadTest(); }));
    // The old content is kept under another name, so saving the new ledger does not destroy it.
    EXPECT_EQ(
        env.filesStartingWith(std::string(KivAppState::kSelfThreadLedgerFileName) + ".unreadable-").size(),
        1U);
    // A fresh state finds the one new record, so the save went to the usual name.
    EXPECT_EQ(env.make()->selfThreadLedger().records.size(), 1U);
}
