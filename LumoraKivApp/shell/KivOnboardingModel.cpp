/*
 * Drives the first-run flow from welcome to the starter lists and writes its outcome to the
 * application state. The buttons' methods check the current step and then go through advance(),
 * which records the step being left and prepares the next; a phase change can also move the flow
 * on from the access step. Nearly all displayed values are computed on read from the state and a
 * few fields, so every mutation must end in the changed signal, which also refreshes the slice
 * rows. finish() closes the flow by saving the profile, the chosen lists and the completed mark.
 */
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"

#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/shell/KivAccountName.hpp"
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/shell/KivWorlds.hpp"

#include "Brevane/foundation/EnumWords.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

using Step = KivOnboardingModel::Step;

// These words are both the step property that QML reads and the stage sent with "onboarding_step"
// events, so changing one affects both.
constexpr brevane::EnumWords kStepWords{std::array{
    std::pair{Step::welcome, std::string_view("welcome")},
    std::pair{Step::access, std::string_view("access")},
    std::pair{Step::identity, std::string_view("identity")},
    std::pair{Step::world, std::string_view("world")},
    std::pair{Step::slices, std::string_view("slices")},
}};

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The count with the locale's grouping separators; plain digits when ICU has no formatter.
QString grouped(std::int64_t value, const std::string &locale) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
    // The status must be checked before the formatter is used: ICU reports failure through it and
    // throws nothing.
    if (U_FAILURE(status) || !format) return QString::number(value);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(value), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace

KivOnboardingModel::KivOnboardingModel(QObject *parent)
    : QObject(parent), m_accountName(lumora::KivAccountName::current) {
    m_stepEnteredAt.start();
    // Connected before any outside listener can be, so the rows are already up to date when later
    // listeners hear the same signal.
    connect(this, &KivOnboardingModel::changed, this, &KivOnboardingModel::syncSlices);
    m_privacyLink = privacyLinkFor(lumora::BundleInfo::forRunningExecutable().string("LumoraWebsiteHost"));
}

QString KivOnboardingModel::stepWord(Step step) { return qs(kStepWords.word(step)); }

// A failure outranks any counts, and zero people means that nothing has been read yet. With 312
// people, 48210 messages, 1 year, 3 work items and analysis running, "en_US" gives "Read 312
// people · 48,210 messages · 1 year · finding what needs you — 3 so far".
QString KivOnboardingModel::tickerSentence(const TickerInput &input, const std::string &locale) {
    if (input.failed) return QString::fromUtf8(kReadFailedTicker);
    if (input.stats.people == 0) return QStringLiteral("Reading your Messages history\u2026");
    QString text = QStringLiteral("Read %1 people \u00b7 %2 messages \u00b7 %3 year%4")
                       .arg(input.stats.people)
                       .arg(grouped(input.stats.messages, locale))
                       .arg(input.stats.years)
                       .arg(input.stats.years == 1 ? QString() : QStringLiteral("s"));
    if (input.analyzingWork)
        text += input.workItems > 0
                    ? QStringLiteral(" \u00b7 finding what needs you \u2014 %1 so far").arg(input.workItems)
                    : QStringLiteral(" \u00b7 finding what needs you\u2026");
    else if (input.workItems > 0)
        text += QStringLiteral(" \u00b7 %1 things need you").arg(input.workItems);
    return text;
}

QString KivOnboardingModel::privacyLinkFor(const std::optional<std::string> &host) {
    if (!host || host->empty()) return {};
    return QStringLiteral("https://") + QString::fromStdString(*host) + QStringLiteral("/privacy.html");
}

void KivOnboardingModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Drops every connection from the old state to this model; otherwise its phase changes could
    // still move the step.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::phaseChanged, this, &KivOnboardingModel::phaseDidChange);
        // These signals only alter derived values, so they are passed on as changed. The phase has
        // its own slot because it can also advance the flow.
        for (const auto signal : {&KivAppState::guessedWorldChanged, &KivAppState::worldSignalChanged,
                                  &KivAppState::threadsChanged, &KivAppState::isAnalyzingWorkChanged,
                                  &KivAppState::derivedViewsChanged})
            connect(m_state, signal, this, &KivOnboardingModel::changed);
    }
    emit appStateChanged();
    emit changed();
}

void KivOnboardingModel::setName(const QString &name) {
    if (m_name == name) return;
    m_name = name;
    emit changed();
}

void KivOnboardingModel::setEmail(const QString &email) {
    if (m_email == email) return;
    m_email = email;
    emit changed();
}

// Both waiting for access and probing for it count, so the flow doesn't leave the access step
// while a probe is still running. Without a state nothing is awaited, and begin() goes straight to
// the identity step.
bool KivOnboardingModel::phaseAwaitsAccess() const {
    if (!m_state) return false;
    const auto &phase = m_state->phaseValue();
    return std::holds_alternative<KivAppState::NeedsAccess>(phase) ||
           std::holds_alternative<KivAppState::CheckingAccess>(phase);
}

void KivOnboardingModel::phaseDidChange() {
    // Any phase other than the two access ones ends the wait, a failed read included; the ticker
    // then tells of the failure. On other steps a phase change only refreshes the values.
    if (m_step == Step::access && !phaseAwaitsAccess()) advance(Step::identity);
    emit changed();
}

void KivOnboardingModel::advance(Step next) {
    // Must come before the step and the timer change, since the event carries the step being left
    // and the milliseconds spent on it: leaving identity after 4.2 seconds sends "identity" with
    // 4200. Afterwards it would name the new step with a time near zero.
    emitStepEvent();
    m_step = next;
    m_stepEnteredAt.restart();
    // Every step's view is built up front; a step comes on screen when it becomes current.
    if (next == Step::identity) identityShown();
    if (next == Step::world) worldShown();
    emit stepChanged();
    emit changed();
}

void KivOnboardingModel::emitStepEvent() {
    if (!m_state) return;
    m_state->onboardingEvent("onboarding_step", stepWord(m_step).toStdString(),
                             static_cast<double>(m_stepEnteredAt.elapsed()));
}

// The note waits for a first attempt, so a user who has just arrived isn't told that access is
// still missing. It goes away by itself once the phase moves on.
bool KivOnboardingModel::showsAccessNote() const { return m_accessAttempted && phaseAwaitsAccess(); }

QString KivOnboardingModel::accessNote() const {
    if (host().isMac) return QString::fromUtf8(kAccessNote);
    if (m_state)
        if (const auto *needs = std::get_if<KivAppState::NeedsAccess>(&m_state->phaseValue()))
            return KivShellModel::accessText(needs->access, host(), m_state->paths());
    return {};
}

QString KivOnboardingModel::welcomeNote() const {
    return QStringLiteral("Your complete archive and Ostrel\u2019s relationship memory stay on this %1.")
        .arg(QLatin1String(host().computer()));
}

QString KivOnboardingModel::accessTitle() const {
    return QStringLiteral("Your complete message archive stays on this %1.")
        .arg(QLatin1String(host().computer()));
}

QVariantList KivOnboardingModel::sourcePlaces() const {
    if (!m_state || host().isMac) return {};
    return KivShellModel::sourcePlaces(m_state->paths());
}

QString KivOnboardingModel::copyInstructions() const { return KivShellModel::copyInstructions(host()); }

bool KivOnboardingModel::canContinueIdentity() const {
    // Spaces and tabs only, not line breaks: the field is one line.
    qsizetype begin = 0;
    qsizetype end = m_name.size();
    // Narrows a range from both ends without altering m_name. "  A " ends with begin 2 and end 3,
    // so it passes; two blanks end with both at 2 and fail.
    while (begin < end && (m_name[begin] == u' ' || m_name[begin] == u'\t'))
        ++begin;
    while (end > begin && (m_name[end - 1] == u' ' || m_name[end - 1] == u'\t'))
        --end;
    return end > begin;
}

// The user's pick always wins, so a guess that arrives late can't replace it. Until there is a
// pick, the result follows the state's guess and may change between reads.
std::optional<std::string> KivOnboardingModel::effectiveWorld() const {
    if (m_selectedWorld) return m_selectedWorld;
    return m_state ? m_state->guessedWorld() : std::nullopt;
}

QString KivOnboardingModel::worldTitle() const {
    const bool guessed = m_state && m_state->guessedWorld().has_value();
    // After a pick the title goes back to the question, because the world shown is no longer the
    // guess.
    return QString::fromUtf8(guessed && !m_selectedWorld ? kGuessedWorldTitle : kAskWorldTitle);
}

QString KivOnboardingModel::worldMenuLabel() const {
    const auto *world = lumora::KivWorlds::world(effectiveWorld());
    return world ? QString::fromStdString(world->label) : QString::fromUtf8(kChooseWorld);
}

bool KivOnboardingModel::explanationIsSignal() const {
    return m_state && m_state->worldSignal().has_value() && !m_selectedWorld;
}

QString KivOnboardingModel::worldExplanation() const {
    // The dereference relies on explanationIsSignal() having checked both the state and the
    // signal.
    if (explanationIsSignal()) return QString::fromStdString(*m_state->worldSignal());
    return QString::fromUtf8(kWorldExplanation);
}

QVariantList KivOnboardingModel::worlds() const {
    QVariantList out;
    for (const auto &world : lumora::KivWorlds::all())
        out.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(world.id)},
                                  {QStringLiteral("label"), QString::fromStdString(world.label)}});
    return out;
}

// Runs on every changed signal and must not emit it itself, or it would call itself without end.
// Without a known world the rows become empty.
void KivOnboardingModel::syncSlices() {
    std::vector<KivOnboardingSlices::Row> rows;
    if (const auto *world = lumora::KivWorlds::world(effectiveWorld()))
        for (const auto &slice : world->slices)
            rows.push_back({qs(slice.name), qs(slice.symbol), qs(lumora::rawValue(slice.accent)),
                            m_checked.contains(slice.name)});
    m_slices.show(std::move(rows));
}

bool KivOnboardingModel::tickerShowsText() const { return m_state && !phaseAwaitsAccess(); }

QString KivOnboardingModel::tickerText() const {
    if (!m_state) return {};
    TickerInput input;
    input.failed = std::holds_alternative<KivAppState::Failed>(m_state->phaseValue());
    input.stats = m_state->corpusStats();
    input.workItems = static_cast<std::int64_t>(m_state->visibleWorkItems().size());
    input.analyzingWork = m_state->isAnalyzingWork();
    return tickerSentence(input, icu::Locale::getDefault().getName());
}

void KivOnboardingModel::begin() {
    // The guard makes a repeated click harmless: once the flow has left welcome, a second call
    // does nothing.
    if (m_step != Step::welcome) return;
    advance(phaseAwaitsAccess() ? Step::access : Step::identity);
}

void KivOnboardingModel::openFullDiskAccessSettings() {
    lumora::KivUrlOpener::open(KivShellModel::kFullDiskAccessLink);
}

void KivOnboardingModel::confirmAccess() {
    // Set before the probe so that a phase change it causes already finds the attempt recorded.
    // The flag has no signal of its own, hence the changed below even when the phase stays the
    // same.
    m_accessAttempted = true;
    // The probe moves the phase; a granted one starts the analysis and the phase watch moves on.
    if (m_state) m_state->recheckAccess();
    emit changed();
}

void KivOnboardingModel::openPrivacyPage() {
    const QString link = privacyLink();
    if (!link.isEmpty()) lumora::KivUrlOpener::open(link.toStdString());
}

void KivOnboardingModel::identityShown() {
    // A name already present is kept, so what the user typed is never overwritten by the account's
    // name.
    if (!m_name.isEmpty() || !m_accountName) return;
    setName(QString::fromStdString(m_accountName()));
}

void KivOnboardingModel::continueIdentity() {
    if (m_step != Step::identity || !canContinueIdentity()) return;
    if (m_state) m_state->classifyWorld();
    advance(Step::world);
}

void KivOnboardingModel::worldShown() {
    if (m_state) m_state->classifyWorld();
}

void KivOnboardingModel::pickWorld(const QString &id) {
    m_selectedWorld = id.toStdString();
    emit changed();
}

void KivOnboardingModel::continueWorld() {
    if (m_step != Step::world || !hasEffectiveWorld()) return;
    if (const auto *world = lumora::KivWorlds::world(effectiveWorld())) {
        // Every list of the world starts out ticked, and ticks left from before are dropped. This
        // comes before advance(), whose changed signal builds the rows from these ticks.
        m_checked.clear();
        for (const auto &slice : world->slices)
            m_checked.insert(slice.name);
    }
    advance(Step::slices);
}

void KivOnboardingModel::toggleSlice(const QString &name) {
    const std::string key = name.toStdString();
    // erase() returns the number of keys removed, so 0 means the slice was unticked and is now
    // added.
    if (!m_checked.erase(key)) m_checked.insert(key);
    emit changed();
}

void KivOnboardingModel::finish(bool creatingLists) {
    // Accepted from the world step too, so the flow can end without visiting the lists.
    if (!m_state || (m_step != Step::world && m_step != Step::slices)) return;
    emitStepEvent();
    const auto world = effectiveWorld();
    m_state->saveProfile(m_name.toStdString(), m_email.toStdString(), world);
    const bool hasGuess = m_state->guessedWorld().has_value();
    // Tells how the world was arrived at: "manual" when the state had no guess, "corrected" when
    // there was a guess but the user picked, "guessed" when the guess was left as it stood.
    const char *stage = !hasGuess ? "manual" : (m_selectedWorld ? "corrected" : "guessed");
    m_state->onboardingEvent("onboarding_world", stage);
    m_state->onboardingEvent("onboarding_step", creatingLists ? "finished" : "skipped",
                             static_cast<double>(m_checked.size()));
    if (creatingLists) {
        if (const auto *found = lumora::KivWorlds::world(world)) {
            std::vector<KivAppState::StarterSlice> kept;
            // Walks the world's own slices rather than the ticks, so the lists are created in the
            // world's order and a tick that isn't one of its slices is ignored.
            for (const auto &slice : found->slices)
                if (m_checked.contains(slice.name)) kept.push_back({slice.name, slice.symbol, slice.accent});
            m_state->createStarterLists(kept);
        }
    }
    // Works on a copy of all dispositions and changes one flag, so the other decisions survive
    // when the whole value is set again. It has to be set before it is saved.
    auto decisions = m_state->dispositions();
    decisions.onboardingCompleted = true;
    m_state->setDispositions(std::move(decisions));
    m_state->saveDispositions();
    m_state->onboardingEvent("onboarding_completed", "kiv");
}

void KivOnboardingModel::defaultAction() {
    switch (m_step) {
    case Step::welcome:
        begin();
        break;
    // The access step has no default action here; it is left through a phase change.
    case Step::access:
        break;
    case Step::identity:
        continueIdentity();
        break;
    case Step::world:
        continueWorld();
        break;
    case Step::slices:
        finish(true);
        break;
    }
}
