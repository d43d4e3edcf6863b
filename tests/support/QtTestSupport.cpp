#include "tests/support/QtTestSupport.hpp"

#include <QApplication>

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

} // namespace lumora::test
