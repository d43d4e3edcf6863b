#include "tests/support/QtTestSupport.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace lumora::test {

QGuiApplication &guiApp() {
    static int argc = 1;
    static char name[] = "lumora-qt-test";
    static char *argv[] = {name, nullptr};
    static auto *instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A widgets application: the application links Qt Widgets (tray menu), and Qt Test's
        // input helpers then take the running application for one.
        return new QApplication(argc, argv);
    }();
    return *instance;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    const QDeadlineTimer deadline(timeout);
    QTimer recheck; // wakes the wait at the deadline at the latest
    recheck.setTimerType(Qt::PreciseTimer);
    recheck.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace lumora::test
