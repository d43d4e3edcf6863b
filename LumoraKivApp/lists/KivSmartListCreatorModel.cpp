/*
 * Turns a typed description into a saved smart list and follows the attempt until the sheet can
 * close. create() notes how many lists are saved, then either lets the state answer at once in
 * demo mode or starts the engine. News comes back two ways: the engine's callback refreshes the
 * status, while the state's dispositionsChanged leads to a comparison of list counts. Success is
 * judged by the count alone, never by what the engine says, so the count has to be noted before
 * any run begins.
 */
#include "LumoraKivApp/lists/KivSmartListCreatorModel.hpp"

#include "Brevane/foundation/Text.hpp"

#include <utility>

namespace {

// The application's engine in its private mode.
class PrivateEngine final : public KivSmartListCreatorModel::Engine {
  public:
    explicit PrivateEngine(KivAppState &state) : m_engine(state.passServices()) { m_engine.makePrivate(); }

    void attach(KivAppState &state) override { m_engine.attach(state); }
    void begin(const std::string &question, KivSmartListCreatorModel::Surface surface) override {
        m_engine.begin(question, surface);
    }
    void stop() override { m_engine.stop(); }
    bool thinking() const override { return m_engine.thinking(); }
    std::optional<std::string> toolStatus() const override { return m_engine.toolStatus(); }
    // Empty results have no back(), hence the early return; with several results the newest one
    // counts.
    std::optional<std::string> lastSummary() const override {
        const auto &results = m_engine.results();
        if (results.empty()) return std::nullopt;
        return results.back().summary;
    }
    // Replaces the earlier callback instead of adding a second one. On the first call both
    // connections are still default-constructed, and disconnecting those does nothing.
    void setOnChange(std::function<void()> onChange) override {
        QObject::disconnect(m_progress);
        QObject::disconnect(m_results);
        m_progress = QObject::connect(&m_engine, &KivRelationshipAgentEngine::progressChanged, onChange);
        m_results = QObject::connect(m_engine.resultsModel(), &KivAgentResultsModel::countChanged, onChange);
    }

  private:
    KivRelationshipAgentEngine m_engine;
    QMetaObject::Connection m_progress;
    QMetaObject::Connection m_results;
};

} // namespace

KivSmartListCreatorModel::KivSmartListCreatorModel(QObject *parent)
    : QObject(parent), m_makeEngine(&KivSmartListCreatorModel::privateEngine) {
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseDelayMs);
    connect(&m_closeTimer, &QTimer::timeout, this, &KivSmartListCreatorModel::closeRequested);
}

KivSmartListCreatorModel::~KivSmartListCreatorModel() = default;

std::unique_ptr<KivSmartListCreatorModel::Engine>
KivSmartListCreatorModel::privateEngine(KivAppState &state) {
    return std::make_unique<PrivateEngine>(state);
}

void KivSmartListCreatorModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    // Lists that this state already holds form the baseline, so they are not taken for a change
    // later.
    m_lastListCount = listCount();
    if (m_state)
        connect(m_state, &KivAppState::dispositionsChanged, this,
                &KivSmartListCreatorModel::listsMayHaveChanged);
    emit appStateChanged();
    emit changed();
}

void KivSmartListCreatorModel::setDescription(const QString &text) {
    if (m_description == text) return;
    m_description = text;
    emit changed();
}

std::size_t KivSmartListCreatorModel::listCount() const {
    return m_state ? m_state->dispositions().savedSmartLists.size() : 0;
}

// With 3 lists at submission and 4 now this is true; if one is then deleted the count is back at 3
// and it turns false.
bool KivSmartListCreatorModel::created() const { return m_submitted && m_listCountAtSubmit < listCount(); }

bool KivSmartListCreatorModel::canCreate() const {
    return !thinking() && !brevane::text::trim(m_description.toStdString()).empty();
}

// The order decides: a list saved while the engine still runs shows as "progress" first and as
// "created" once thinking ends. The summary appears only when no list came of the run.
QString KivSmartListCreatorModel::statusKind() const {
    if (thinking()) return QStringLiteral("progress");
    if (created()) return QStringLiteral("created");
    if (m_submitted && m_engine && m_engine->lastSummary()) return QStringLiteral("summary");
    return {};
}

QString KivSmartListCreatorModel::statusText() const {
    const auto kind = statusKind();
    // "progress" implies an engine, because thinking() is false without one; "summary" likewise
    // implies that lastSummary() holds a value.
    if (kind == QLatin1String("progress"))
        return QString::fromStdString(m_engine->toolStatus().value_or(kReadingText));
    if (kind == QLatin1String("created")) return QString::fromUtf8(kCreatedText);
    if (kind == QLatin1String("summary")) return QString::fromStdString(*m_engine->lastSummary());
    return {};
}

void KivSmartListCreatorModel::create() {
    if (!m_state) return;
    const std::string text = brevane::text::trim(m_description.toStdString());
    if (text.empty() || thinking()) return;
    m_submitted = true;
    // Must come before both branches below: a count taken after the save would already include the
    // new list, and created() would stay false.
    m_listCountAtSubmit = listCount();
    if (m_state->isDemoMode()) {
        const auto answer = m_state->answerAgent(text);
        if (answer.canSave) m_state->saveSmartList(answer);
        emit changed();
        return;
    }
    // Made once and kept for later submissions, so the callback is set only here, while attach()
    // runs for each one.
    if (!m_engine) {
        m_engine = m_makeEngine(*m_state);
        m_engine->setOnChange([this] { emit changed(); });
    }
    m_engine->attach(*m_state);
    m_engine->begin(kQuestionPrefix + text, Surface::panel);
    emit changed();
}

void KivSmartListCreatorModel::cancel() {
    if (m_engine) m_engine->stop();
    emit closeRequested();
}

// Dispositions also change for reasons other than lists; an equal count ends here. A falling count
// is still recorded, so that the next rise is noticed. A further change while the timer runs
// starts its 1200 ms again.
void KivSmartListCreatorModel::listsMayHaveChanged() {
    const auto count = listCount();
    if (count == m_lastListCount) return;
    m_lastListCount = count;
    emit changed();
    // This close does not stop the engine: a run may still be finishing its answer.
    if (created()) m_closeTimer.start();
}
