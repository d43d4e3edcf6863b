#pragma once
// A paired Mac talking to the relay (with its fake texting provider), an application state, a
// fake agent, a recording Messages sender and a virtual clock, around one KivPhoneConversation.
// Tests run the conversation's worker steps on a thread of their own while the main thread
// serves its queued calls.
#include "LumoraKivApp/phone/KivPhoneConversation.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/relay/PhoneHarness.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace lumora::test {

inline const std::string kPhone = "+14155550100";

// Answers each question with the next scripted answer; an answer may wait for virtual time.
class FakeAgent final : public KivPhoneAgent {
  public:
    struct Scripted {
        std::optional<Answer> answer;
        double after = 0; // seconds of virtual time the run takes
    };
    void ask(const std::string &query, Done done) override { answer(query, true, std::move(done)); }
    void runTask(const brevane::text::Line &prompt, Done done) override {
        answer(prompt.text(), false, std::move(done));
    }
    void answer(const std::string &query, bool fromUser, Done done) {
        std::lock_guard lock(mutex);
        questions.emplace_back(query, fromUser);
        Scripted next = script.empty() ? Scripted{} : script.front();
        if (!script.empty()) script.erase(script.begin());
        if (next.after <= 0) return done(std::move(next.answer));
        pending = {std::move(done), std::move(next.answer), clock->load() + next.after};
    }
    std::optional<std::string> toolStatus() const override { return status; }
    std::optional<KivDeskBrief> brief() const override { return deskBrief; }

    struct Pending {
        Done done;
        std::optional<Answer> answer;
        double at = 0; // virtual time of the answer
    };
    explicit FakeAgent(const std::atomic<double> &time) : clock(&time) {}
    const std::atomic<double> *clock;
    std::mutex mutex;
    std::vector<Scripted> script;
    std::vector<std::pair<std::string, bool>> questions;
    std::optional<Pending> pending; // a run still working
    std::optional<std::string> status;
    std::optional<KivDeskBrief> deskBrief;
};

struct RecordingSender final : KivMessagesSenderService {
    void send(const std::string &text, const std::string &handleID) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(text, handleID);
        if (refusal) throw SendFailure(*refusal);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;
    std::optional<std::string> refusal;
};

inline KivAppStateTypes::AgentAction draftFor(const std::string &handle, const std::string &name) {
    return {"A1B2C3D4-0000-4000-8000-000000000001", KivAppStateTypes::AgentAction::Kind::draft, handle, name,
            "Draft"};
}

class PhoneConversationEnv {
  public:
    // `relayURL` empty: the phone relay of the harness (with `phoneLimits`), paired for real.
    // `signingClock`: the clock the Mac signs its requests with; empty, the system's.
    explicit PhoneConversationEnv(const std::string &relayURL = {}, const std::string &phoneLimits = {},
                                  KivDeviceIdentity::Clock signingClock = {})
        : harness(phoneLimits) {
        guiApp();
        const std::string base = relayURL.empty() ? harness.baseURL() : relayURL;
        relayEnv = std::make_unique<RelayEnv>(
            std::map<std::string, std::string>{{kRelayBaseURLKey, base}, {kRelaySecretKey, kTestSecret}});
        identity = std::make_unique<KivDeviceIdentity>(keychain, support, "app.lumora.kiv", &log,
                                                       std::move(signingClock));
        channel = std::make_unique<KivSendBlueChannel>(
            KivSendBlueChannel::Services{*relayEnv->telemetry, *identity, &log, support, "app.lumora.kiv"});
        if (relayURL.empty())
            pair();
        else
            channel->setPairing({KivSendBlueChannel::PairingState::paired, kPhone, kAgentLine});
        state = stateEnv.make();
        conversation = std::make_unique<KivPhoneConversation>(KivPhoneConversation::Services{
            *channel, sender, &log, relayEnv->telemetry.get(), [this] { return brevane::Date{clock.load()}; },
            [this](std::chrono::milliseconds d, std::stop_token stop) { sleep(d, stop); }});
        conversation->attach(state.get(), &agent);
        providerStart = harness.provider.calls().size();
    }
    ~PhoneConversationEnv() { conversation.reset(); }

    // Runs `step` on a worker while the main thread serves the queued calls.
    void onWorker(const std::function<void(std::stop_token)> &step) {
        std::atomic<bool> done = false;
        std::jthread worker([&](std::stop_token stop) {
            step(stop);
            done = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection); // wakes the wait
        });
        ASSERT_TRUE(processUntilLong([&] { return done.load(); }));
    }
    void handle(const std::string &content, const std::string &handle = "msg-1",
                const std::string &from = kPhone) {
        onWorker([&](std::stop_token stop) {
            conversation->handle({handle, from, content, "", "iMessage"}, stop);
        });
    }
    void tick() {
        onWorker([&](std::stop_token stop) { conversation->proactiveTick(stop); });
    }

    // Texts and typing posts the provider was asked for since the env was made.
    std::vector<ProviderCall> calls(const std::string &kind) const {
        std::vector<ProviderCall> out;
        const auto all = harness.provider.calls();
        for (std::size_t i = providerStart; i < all.size(); ++i)
            if (all[i].kind == kind) out.push_back(all[i]);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &call : calls("send"))
            out.push_back(call.content);
        return out;
    }
    // "kind: detail" of every agent-log line so far.
    std::vector<std::string> logLines() {
        log.flush();
        std::vector<std::string> out;
        for (const auto &line : brevane::text::split(readText(support / "agent-log.jsonl"), "\n")) {
            if (line.empty()) continue;
            const auto value = nlohmann::json::parse(line);
            out.push_back(value["kind"].get<std::string>() + ": " + value["detail"].get<std::string>());
        }
        return out;
    }
    std::optional<nlohmann::json> storedConsent() const {
        const auto file = support / KivSendBlueChannel::kConsentFile;
        if (!std::filesystem::exists(file)) return std::nullopt;
        return nlohmann::json::parse(readText(file));
    }

    template <class Pred> static bool processUntilLong(Pred done) {
        return waitFor(done, std::chrono::seconds(20));
    }

    // Virtual sleep: the clock moves at once; a run of the agent that is due by then answers,
    // and the sleep lasts until that answer (or a stop) ends it. A held sleep waits for a stop.
    void sleep(std::chrono::milliseconds d, std::stop_token stop) {
        {
            std::lock_guard lock(sleepMutex);
            sleeps.push_back(d);
        }
        clock = clock.load() + static_cast<double>(d.count()) / 1000.0;
        bool answering = false;
        {
            std::lock_guard lock(agent.mutex);
            if (agent.pending && clock.load() >= agent.pending->at) {
                auto pending = std::move(*agent.pending);
                agent.pending.reset();
                answering = true;
                QMetaObject::invokeMethod(
                    conversation.get(),
                    [done = std::move(pending.done), answer = std::move(pending.answer)]() mutable {
                        done(std::move(answer));
                    },
                    Qt::QueuedConnection);
            }
        }
        if (!answering && !holdSleeps) return;
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        sleeping = true;
        wake.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
        sleeping = false;
    }
    void pair() {
        channel->beginPairing(QString::fromStdString(kPhone));
        ASSERT_TRUE(processUntilLong([&] { return !channel->busy(); }));
        const auto before = harness.provider.calls().size();
        ASSERT_EQ(harness.inbound(kPhone, "hello"), 200);
        const auto code = harness.provider.codeSentTo(kPhone, before);
        ASSERT_TRUE(code);
        channel->completePairing(QString::fromStdString(*code));
        ASSERT_TRUE(processUntilLong([&] { return !channel->busy(); }));
        ASSERT_TRUE(channel->isPaired());
    }

    PhoneHarness harness;
    TempDir dir;
    std::filesystem::path support = dir / "support";
    KeychainInMemory keychain;
    KivAgentLog log{support};
    std::unique_ptr<RelayEnv> relayEnv;
    std::unique_ptr<KivDeviceIdentity> identity;
    std::unique_ptr<KivSendBlueChannel> channel;
    AppStateEnv stateEnv;
    std::unique_ptr<KivAppState> state;
    std::atomic<double> clock{800'000'000.0};
    FakeAgent agent{clock};
    RecordingSender sender;
    std::mutex sleepMutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::atomic<bool> holdSleeps = false;
    std::atomic<bool> sleeping = false;
    std::unique_ptr<KivPhoneConversation> conversation;
    std::size_t providerStart = 0;
};

} // namespace lumora::test
