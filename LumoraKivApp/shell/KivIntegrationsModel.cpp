/*
 * Turns the state of the app, the calendar store and the phone channel service into the words,
 * texts and lists an integrations page shows, and sends the page's button presses back to them.
 * The getters work out their answers from those objects on each call, so there is no copy to keep
 * in step. A change in a source ends in the one signal `changed`, which tells readers to ask
 * again. `appeared` and `disappeared` bracket the time on screen, and together with the calendar
 * status they decide whether a repeating recheck runs. Opening links, picking a folder and ticking
 * go through replaceable members.
 */
#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"

#include "LumoraKivApp/shell/KivIntegrationsTexts.hpp"
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/support/KivStartFolder.hpp"

#include "Brevane/foundation/EnumWords.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace lumora {

namespace {

using Choice = KivCalendarStore::CalendarChoice;
using WhatsApp = KivAppState::WhatsAppIntegrationStatus;
using Pairing = KivPhoneChannelService::PairingState;

// Button labels by status. `whatsappActivated` switches on the same status, so a label changed
// here has to keep matching what that switch does: "Connect" enables, "Disconnect" disables,
// "Check again" refreshes the status.
constexpr brevane::EnumWords kWhatsAppActions{std::array{
    std::pair{WhatsApp::notInstalled, std::string_view("Check again")},
    std::pair{WhatsApp::off, std::string_view("Connect")},
    std::pair{WhatsApp::on, std::string_view("Disconnect")},
}};

// These words leave through `calendarRow` as plain strings, so whoever compares them depends on
// the exact spelling.
constexpr brevane::EnumWords kCalendarWords{std::array{
    std::pair{KivCalendarStore::Status::Off, std::string_view("off")},
    std::pair{KivCalendarStore::Status::Denied, std::string_view("denied")},
    std::pair{KivCalendarStore::Status::NoAccounts, std::string_view("noAccounts")},
    std::pair{KivCalendarStore::Status::Connected, std::string_view("connected")},
}};

constexpr brevane::EnumWords kPairingWords{std::array{
    std::pair{Pairing::unpaired, std::string_view("unpaired")},
    std::pair{Pairing::codeSent, std::string_view("codeSent")},
    std::pair{Pairing::paired, std::string_view("paired")},
}};

// The length is passed along because a `string_view` need not end in a null byte.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtTicker final : public KivIntegrationsModel::Ticker {
  public:
    // Dropping the earlier connection first keeps an old `tick` from firing beside the new one; on
    // the first start the handle is empty and the disconnect does nothing. The timer repeats until
    // `stop`.
    void start(int intervalMs, std::function<void()> tick) override {
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

  private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

// Gathers the choices by source title with a linear search, keeping their given order inside a
// section, then sorts the sections. Choices from "Work", "Home", "Work" first make Work with two
// entries and Home with one, and come out as Home, Work. An empty input gives no sections.
std::vector<KivIntegrationsModel::Section>
KivIntegrationsModel::groupedSources(const std::vector<Choice> &choices) {
    std::vector<Section> sections;
    for (const auto &choice : choices) {
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const Section &s) { return s.source == choice.sourceTitle; });
        if (found == sections.end()) {
            sections.push_back({choice.sourceTitle, {}});
            // `push_back` may move the vector's storage and leave `found` dangling, so it is taken
            // afresh from the new end.
            found = sections.end() - 1;
        }
        found->choices.push_back(choice);
    }
    // Byte order of UTF-8 is code-point order: upper case before lower case, not localized.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section &a, const Section &b) { return a.source < b.source; });
    return sections;
}

// Counts the calendars switched on: 3 of 3 reads "all 3", 2 of 3 reads "2 of 3". The total is cast
// to the signed type `count_if` returns, so the comparison does not mix signed and unsigned.
std::string KivIntegrationsModel::connectedCaption(const std::vector<Choice> &choices) {
    const auto on = std::count_if(choices.begin(), choices.end(), [](const Choice &c) { return c.isOn; });
    const auto total = static_cast<std::ptrdiff_t>(choices.size());
    const std::string count =
        on == total ? "all " + std::to_string(on) : std::to_string(on) + " of " + std::to_string(total);
    return "Connected — " + count +
           " calendars power the agent’s events and free-time tools and the real times offered in "
           "drafts. Choose which under Options.";
}

// The phone service must outlive the model, since the destructor still calls it. A null `ticker`
// selects the QTimer one; passing another lets the caller control when rechecks happen.
KivIntegrationsModel::KivIntegrationsModel(KivAppState &state, KivCalendarStore &calendar,
                                           KivPhoneChannelService &phone, bool phoneChannelFlag,
                                           std::unique_ptr<Ticker> ticker, QObject *parent)
    : QObject(parent), m_state(state), m_calendar(calendar), m_phone(phone),
      m_phoneChannelFlag(phoneChannelFlag),
      m_ticker(ticker ? std::move(ticker) : std::make_unique<QtTicker>()) {
    openUrl = [](const QUrl &url) { KivUrlOpener::open(url.toString().toStdString()); };
    const auto changedNow = [this] { emit changed(); };
    connect(&m_state, &KivAppState::whatsappStatusChanged, this, changedNow);
    connect(&m_state, &KivAppState::whatsappLastSyncFailedChanged, this, changedNow);
    connect(&m_state, &KivAppState::selfThreadHandleIDChanged, this, changedNow);
    connect(&m_state, &KivAppState::selfThreadTestResultChanged, this, changedNow);
    connect(&m_calendar, &KivCalendarStore::choicesChanged, this, changedNow);
    // The recheck is brought in line before `changed` goes out, so listeners meet a ticker that
    // already fits the new status.
    connect(&m_calendar, &KivCalendarStore::statusChanged, this, [this] {
        updateRecheck();
        emit changed();
    });
    // A cancelled dialog yields an empty URL, which becomes `nullopt` and so reaches the store as
    // a refusal in `answerFolderRequest`.
    pickFolder = []() -> std::optional<QUrl> {
        const QUrl folder = QFileDialog::getExistingDirectoryUrl(
            nullptr, QStringLiteral("Choose your calendar folder"), lumora::startFolder());
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    // Queued: the dialog runs its own event loop, never inside the store's call.
    connect(&m_calendar, &KivCalendarStore::folderRequested, this, &KivIntegrationsModel::answerFolderRequest,
            Qt::QueuedConnection);
    m_phone.setOnPairingChange(changedNow);
}

// The pairing callback captures `this` and is a plain function, not a Qt connection that ends with
// its receiver. Without this reset the service could call into a destroyed model.
KivIntegrationsModel::~KivIntegrationsModel() { m_phone.setOnPairingChange({}); }

// A failed sync shows only while the integration is on; with the status off or not installed, the
// failure flag is ignored and the status word stands.
QString KivIntegrationsModel::whatsappRow() const {
    const WhatsApp status = m_state.whatsappStatus();
    if (status == WhatsApp::on && m_state.whatsappLastSyncFailed()) return QStringLiteral("failed");
    return qs(word(status));
}

QString KivIntegrationsModel::whatsappAction() const {
    return qs(kWhatsAppActions.word(m_state.whatsappStatus()));
}

// Branches on the row word rather than the status, because "failed" exists only there; it is what
// falls through to the last text. A word changed in `whatsappRow` must change here too.
QString KivIntegrationsModel::whatsappBody() const {
    const auto row = whatsappRow();
    if (row == QLatin1String("notInstalled")) return KivIntegrationsTexts::whatsappFootnote(m_state.host);
    if (row == QLatin1String("off")) return KivIntegrationsTexts::whatsappOffBody(m_state.host);
    if (row == QLatin1String("on"))
        return QStringLiteral("Connected. WhatsApp conversations, names, and calls flow into the same "
                              "relationships as iMessage. Disconnect hides all of it instantly.");
    return QStringLiteral("The last WhatsApp read failed — Ostrel will retry on the next refresh. If this "
                          "keeps happening after a WhatsApp update, update Ostrel.");
}

QStringList KivIntegrationsModel::whatsappSteps() const {
    return KivIntegrationsTexts::whatsappSteps(m_state.host, m_state.paths());
}

bool KivIntegrationsModel::offersWhatsAppDownload() const {
    return KivIntegrationsTexts::offersWhatsAppDownload(m_state.host);
}

QString KivIntegrationsModel::calendarRow() const { return qs(kCalendarWords.word(m_calendar.status())); }

QString KivIntegrationsModel::connectedCaptionText() const {
    return QString::fromStdString(connectedCaption(m_calendar.choices()));
}

// Repacks the grouped sections as nested lists and maps that QML can read. The keys `source`,
// `choices`, `id`, `title` and `isOn` are the contract with the reader.
QVariantList KivIntegrationsModel::calendarSections() const {
    QVariantList out;
    for (const auto &section : groupedSources(m_calendar.choices())) {
        QVariantList choices;
        for (const auto &c : section.choices)
            choices.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(c.id)},
                                          {QStringLiteral("title"), QString::fromStdString(c.title)},
                                          {QStringLiteral("isOn"), c.isOn}});
        out.push_back(QVariantMap{{QStringLiteral("source"), QString::fromStdString(section.source)},
                                  {QStringLiteral("choices"), choices}});
    }
    return out;
}

QString KivIntegrationsModel::calendarOffBody() const {
    return KivIntegrationsTexts::calendarOffBody(m_state.host);
}

QStringList KivIntegrationsModel::calendarDeniedSteps() const {
    return KivIntegrationsTexts::calendarDeniedSteps(m_state.host);
}

QString KivIntegrationsModel::calendarDeniedAction() const {
    return KivIntegrationsTexts::calendarDeniedAction(m_state.host);
}

QString KivIntegrationsModel::calendarDeniedStepAction() const {
    return KivIntegrationsTexts::calendarDeniedStepAction(m_state.host);
}

QStringList KivIntegrationsModel::calendarNoAccountsSteps() const {
    return KivIntegrationsTexts::calendarNoAccountsSteps(m_state.host);
}

QString KivIntegrationsModel::calendarNoAccountsAction() const {
    return KivIntegrationsTexts::calendarNoAccountsAction(m_state.host);
}

QString KivIntegrationsModel::pairingRow() const { return qs(kPairingWords.word(m_phone.pairingState())); }

QString KivIntegrationsModel::pairingNote() const {
    const auto number = QString::fromStdString(m_phone.pairedNumber());
    const auto line = QString::fromStdString(m_phone.pairingLine());
    switch (m_phone.pairingState()) {
    case KivPhoneChannelService::PairingState::unpaired:
        // `arg` fills both `%1` marks with the same computer word.
        return QStringLiteral(
                   "Verifying your number is what keeps this channel yours alone. Texts travel through "
                   "Sendblue's iMessage service and Lumora's relay, which sees each one as it passes. Yours "
                   "are "
                   "sealed to this %1 on arrival and kept, sealed, only until this %1 fetches them.")
            .arg(QLatin1String(m_state.host.computer()));
    case KivPhoneChannelService::PairingState::codeSent:
        // The one text that brings the code whether or not the number is paired elsewhere and
        // however many Macs ask for it.
        return QStringLiteral("Text “") + QString::fromStdString(m_phone.pairingText()) +
               QStringLiteral("” to ") + line + QStringLiteral(" from ") + number +
               QStringLiteral(". The code comes right back; enter it here to finish.");
    case KivPhoneChannelService::PairingState::paired:
        return QStringLiteral("Paired to ") + number +
               QStringLiteral(". Save the contact and text it like a person — answers come from the same "
                              "agent session as this desk, and only your verified number can reach it.");
    }
    // Reached only if the state holds a value outside the three cases above.
    return {};
}

QString KivIntegrationsModel::agentLine() const {
    return QStringLiteral("Your agent: ") + QString::fromStdString(m_phone.pairingLine());
}

QString KivIntegrationsModel::phoneAction() const {
    return m_state.selfThreadHandleID() ? QStringLiteral("Send test") : QStringLiteral("Check again");
}

// Without a self thread the body is empty; with one, the result of the last test takes precedence
// over the text saying the thread was found.
QString KivIntegrationsModel::phoneBody() const {
    if (!m_state.selfThreadHandleID()) return {};
    if (const auto &result = m_state.selfThreadTestResult()) return QString::fromStdString(*result);
    return KivIntegrationsTexts::selfThreadFound(m_state.host);
}

// `m_shown` is set before `updateRecheck`, which reads it; the other way round the recheck would
// not start on appearing.
void KivIntegrationsModel::appeared() {
    m_shown = true;
    m_state.refreshWhatsAppStatus();
    updateRecheck();
    emit changed();
}

void KivIntegrationsModel::disappeared() {
    m_shown = false;
    updateRecheck();
    emit changed();
}

void KivIntegrationsModel::whatsappActivated() {
    switch (m_state.whatsappStatus()) {
    case WhatsApp::notInstalled:
        m_state.refreshWhatsAppStatus();
        break;
    case WhatsApp::off:
        m_state.setWhatsAppEnabled(true);
        break;
    case WhatsApp::on:
        m_state.setWhatsAppEnabled(false);
        break;
    }
}

void KivIntegrationsModel::getWhatsApp() {
    const QUrl url(QString::fromLatin1(kWhatsAppDownload));
    if (url.isValid() && openUrl) openUrl(url);
}

void KivIntegrationsModel::copyLine() const {
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(m_phone.pairingLine()));
}

// Tests the same handle as `phoneAction`, so the press does what the label says: a test message
// when the thread is known, otherwise a refresh that may find it.
void KivIntegrationsModel::phoneActivated() {
    if (m_state.selfThreadHandleID())
        m_state.sendSelfThreadTest();
    else
        m_state.refresh();
}

// Answers the store's request on both paths, with the folder or with a refusal; an unset
// `pickFolder` counts as a refusal.
void KivIntegrationsModel::answerFolderRequest() {
    const auto folder = pickFolder ? pickFolder() : std::nullopt;
    if (folder)
        m_calendar.chooseFolder(*folder);
    else
        m_calendar.refuseFolder();
}

// The recheck runs only while the page is shown and the calendar has no accounts. If the ticker
// already matches, nothing is touched, so a repeated call does not restart the interval and push
// the next tick back. When a recheck finds accounts, the status change leads back here and stops
// the ticker.
void KivIntegrationsModel::updateRecheck() {
    const bool wanted = m_shown && m_calendar.status() == KivCalendarStore::Status::NoAccounts;
    if (wanted == m_ticker->isActive()) return;
    if (wanted)
        m_ticker->start(kRecheckMs, [this] { m_calendar.recheck(); });
    else
        m_ticker->stop();
}

} // namespace lumora
