#include "LumoraKivApp/shell/KivQuitFlow.hpp"

#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"
#include "LumoraKivApp/platform/KivTerminationSignal.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

namespace {

// An edit still waiting for its pause is written (or kept) first, so the quit covers it too.
void flushEditors() {
    for (QWindow *window : QGuiApplication::topLevelWindows())
        for (auto *editor : window->findChildren<KivDocumentEditorModel *>())
            editor->flush();
}

} // namespace

KivQuitFlow::KivQuitFlow(KivAppState &state, QObject *parent)
    : QObject(parent), quit([] { QCoreApplication::quit(); }), m_state(&state) {
    connect(&state, &KivAppState::unsavedChanged, this, [this] {
        // Written meanwhile (Save again elsewhere): nothing is left to ask about.
        if (m_asking && m_state && !m_state->hasUnsavedChanges()) setAsking(false);
        if (m_asking) emit askingChanged(); // the list of what would be lost moved
    });
}

KivQuitFlow::~KivQuitFlow() = default;

QString KivQuitFlow::lossText() const {
    if (!m_state) return {};
    const auto lost = lumora::joinedInWords(m_state->keptChanges().describe());
    return QString::fromStdString("Ostrel still can\u2019t save " + lost +
                                  ". Check that its folder is writable and choose Save Again. If you "
                                  "quit now, these changes will be lost.");
}

bool KivQuitFlow::settled() {
    flushEditors();
    if (!m_state || !m_state->hasUnwrittenChanges()) return true;
    m_state->saveUnsavedChanges();
    return !m_state->hasUnwrittenChanges();
}

void KivQuitFlow::setAsking(bool asking) {
    if (m_asking == asking) return;
    m_asking = asking;
    emit askingChanged();
}

void KivQuitFlow::requestQuit() {
    if (!mayClose()) return;
    quit();
}

bool KivQuitFlow::mayClose() {
    if (settled()) {
        setAsking(false);
        return true;
    }
    setAsking(true);
    if (showQuestion) showQuestion();
    return false;
}

void KivQuitFlow::saveAgain() {
    if (!settled()) return; // still asking, with what is still kept
    setAsking(false);
    quit();
}

void KivQuitFlow::quitAnyway() {
    setAsking(false);
    quit();
}

void KivQuitFlow::stayOpen() { setAsking(false); }

void KivQuitFlow::terminate() {
    flushEditors();
    if (m_state) m_recoveryFile = m_state->keepForNextLaunch();
    // No folder took the file: the one place left to say it is the session's log.
    if (m_state && !m_recoveryFile && m_state->hasUnsavedChanges())
        std::fprintf(stderr, "Ostrel could not save %s, and no folder took a recovery file.\n",
                     lumora::joinedInWords(m_state->keptChanges().describe()).c_str());
    setAsking(false);
    quit();
}

void KivQuitFlow::watchTermination(int fd) {
    if (fd < 0) return;
    m_termination = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_termination.get(), &QSocketNotifier::activated, this, [this, fd] {
        lumora::KivTerminationSignal::drain(fd);
        terminate();
    });
}
