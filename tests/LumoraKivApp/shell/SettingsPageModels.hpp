#pragma once
// Integrations models for the page table: each over a sample state of its own, a scripted
// calendar and a scripted phone channel, in the row states a page should be seen in. Made on
// first use (after the application object) and kept for the process.
#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"
#include "tests/LumoraKivApp/reminders/ScriptedCalendarBackend.hpp"
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <QVariant>

namespace lumora::test {

struct SettingsPageModels {
    enum class Look { fresh, settingUp, connected };

    using Backend = ScriptedCalendarBackend;

    class Channel : public KivPhoneChannelService {
      public:
        void attach(::KivAppState &, KivAgentEngineService &) override {}
        bool isPaired() const override { return state == PairingState::paired; }
        PairingState pairingState() const override { return state; }
        std::string pairedNumber() const override { return "+15550100111"; }
        std::string pairingLine() const override { return "+15550100999"; }
        std::string pairingText() const override { return "pair 0427"; }
        std::string pairingError() const override { return error; }
        PairingState state = PairingState::unpaired;
        std::string error;
    };

    static QVariantMap properties(Look look) {
        auto *env = new AppStateEnv; // kept: the model borrows all of it
        auto *state = env->make().release();
        auto *backend = new Backend;
        auto *store = new KivCalendarStore(*backend);
        auto *channel = new Channel;
        backend->picked = env->support();
        bool phoneRow = false;
        switch (look) {
        case Look::fresh:
            break;
        case Look::settingUp:
            store->bootstrap(true, std::nullopt); // no calendars yet
            channel->state = KivPhoneChannelService::PairingState::codeSent;
            channel->error = "That code didn't match. Check the newest text and try again.";
            phoneRow = true;
            break;
        case Look::connected:
            AppStateAccess::setWhatsAppStatus(*state, KivAppState::WhatsAppIntegrationStatus::on);
            state->setWhatsAppLastSyncFailed(true);
            // What the pane's re-read on appearing finds: WhatsApp installed and switched on.
            AppStateEnv::write(
                brevane::WhatsAppSource::defaultContainerURL(env->paths) / "ChatStorage.sqlite", "x");
            {
                brevane::files::ensureDirectory(
                    brevane::MessageCorpus::defaultArchiveURL(env->paths).parent_path());
                brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env->paths).string());
                corpus.setSource(brevane::SourceID::whatsapp, true);
            }
            backend->list = {{"home", "Home", std::nullopt, true, 0},
                             {"work", "Work", std::string("Google"), true, 0},
                             {"team", "Team", std::string("iCloud"), false, 3}};
            store->bootstrap(true, std::nullopt);
            channel->state = KivPhoneChannelService::PairingState::paired;
            state->setSelfThreadHandleID("+15550100111");
            phoneRow = true;
            break;
        }
        processUntil([store] { return !store->isReading(); }); // the look the page is seen in
        auto *model = new KivIntegrationsModel(*state, *store, *channel, phoneRow);
        model->openUrl = [](const QUrl &) {};
        return {{QStringLiteral("integrations"), QVariant::fromValue(model)}};
    }
};

} // namespace lumora::test
