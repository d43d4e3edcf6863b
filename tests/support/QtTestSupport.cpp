#include "tests/support/QtTestSupport.hpp"

namespace lumora::test {

QGuiApplication &guiApp() {
    static int argc = 1;
    static char name[] = "lumora-qt-test";
    static char *argv[] = {name, nullptr};
    static auto *instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

} // namespace lumora::test
