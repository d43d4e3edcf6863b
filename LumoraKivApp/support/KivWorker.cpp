#include "LumoraKivApp/support/KivWorker.hpp"

#include <algorithm>

namespace lumora {

KivWorker::KivWorker(QObject *model) : m_model(model) {
    Q_ASSERT(model); // results need a context object to be queued to
}

KivWorker::~KivWorker() {
    ++m_shared->generation;
    for (auto &call : m_calls)
        call.thread.request_stop();
    // Each jthread joins as it is destroyed here.
}

void KivWorker::supersede() {
    ++m_shared->generation;
    m_shared->running = false;
    if (!m_calls.empty()) m_calls.back().thread.request_stop();
    std::erase_if(m_calls, [](const Call &call) { return call.returned->load(); });
}

void KivWorker::stop() { supersede(); }

void KivWorker::wait() {
    for (auto &call : m_calls)
        if (call.thread.joinable()) call.thread.join();
    m_calls.clear();
}

} // namespace lumora
