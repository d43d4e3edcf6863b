#include "LumoraKivApp/shell/KivInstanceWait.hpp"

#include "LumoraKivApp/shell/KivInstanceHandover.hpp"

#include <QEventLoop>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

KivInstanceWait::KivInstanceWait(QObject *parent) : QObject(parent) {}

void KivInstanceWait::setMessage(const char *text) {
    const QString next = QString::fromUtf8(text);
    if (next == m_message) return;
    m_message = next;
    emit messageChanged();
}

void KivInstanceWait::quit() {
    if (!m_running) return; // a window shown without a launch waiting (the page test)
    std::fflush(stderr);
    // The asking thread may sit in a wait of many seconds; nothing of this launch needs keeping.
    std::_Exit(1);
}

KivInstanceWait::Result KivInstanceWait::run(const std::function<Result()> &ask) {
    m_running = true;
    QEventLoop loop;
    std::optional<Result> result;
    std::jthread asker([&ask, &loop, &result] {
        const Result found = ask();
        QMetaObject::invokeMethod(
            &loop,
            [&loop, &result, found] {
                result = found;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    setMessage(kStillAsking);
    // Made only when the answer is late: the usual handover shows nothing.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;
    const auto show = [&] {
        if (window) return;
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get(),
                                QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivInstanceWaitWindow.qml")));
        window.reset(
            component.createWithInitialProperties({{QStringLiteral("wait"), QVariant::fromValue(this)}}));
        if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    };
    QTimer::singleShot(kSayAfterMs, &loop, show);
    loop.exec();
    asker.join();
    if (*result != Result::gaveUp) {
        m_running = false;
        return *result;
    }
    std::fprintf(stderr, "%s\n", kNoAnswer);
    setMessage(kNoAnswer);
    show();
    if (window) {
        // Open until the user quits it (quit() ends the process).
        QEventLoop({}).exec();
    }
    return *result;
}

KivInstanceWait::Result KivInstanceWait::askRunningCopy(const std::function<QStringList()> &names,
                                                        const std::function<bool()> &takeLock,
                                                        int timeoutMs) {
    for (int attempt = 1;; ++attempt) {
        if (KivInstanceHandover::handOver(names, timeoutMs)) return Result::handedOver;
        if (takeLock()) return Result::lockTaken;
        // A copy that has just taken the lock may be slow to listen on a loaded machine.
        if (attempt == 3) return Result::gaveUp;
    }
}
