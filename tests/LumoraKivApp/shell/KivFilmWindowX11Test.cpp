// The film window on a real X server: the main window of a "--demo-film" launch writes both files
// within its checks, at 1600 x 900, and asks the window manager to keep it in place and on every
// desktop. CTest runs this under xvfb-run; elsewhere it is skipped.
#include "LumoraKivApp/shell/KivFilmWindowConfigurator.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Configurator = KivFilmWindowConfigurator;
using lumora::test::QmlPageHarness;

// TMPDIR for one test: the film's files land in the system's temporary folder.
struct TemporaryFolder {
    explicit TemporaryFolder(const std::filesystem::path &path) : m_old(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QByteArray::fromStdString(path.string()));
    }
    ~TemporaryFolder() {
        if (m_old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

  private:
    QByteArray m_old;
};

// The shared test application is always offscreen; the X server run (this test alone, with
// QT_QPA_PLATFORM=xcb) makes its own first.
QGuiApplication &app() {
    if (!QCoreApplication::instance() && qgetenv("QT_QPA_PLATFORM") == "xcb") {
        static int argc = 1;
        static char name[] = "lumora-x11-test";
        static char *argv[] = {name, nullptr};
        static auto *instance = new QApplication(argc, argv);
        return *instance;
    }
    return lumora::test::guiApp();
}

// The 32-bit values of a window property, empty when it is not set.
std::vector<std::uint32_t> property(xcb_connection_t *connection, xcb_window_t window, const char *name) {
    const auto atomCookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32) return {};
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

TEST(FilmWindowOnX11, AFilmLaunchPinsItsWindowAndWritesBothFiles) {
    app();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11)
        GTEST_SKIP() << "needs an X server; CTest runs it under xvfb-run";
    lumora::test::TempDir hooks;
    TemporaryFolder tmp(hooks.path());
    const auto idFile = hooks / Configurator::kIdFileName;
    const auto rectFile = hooks / Configurator::kRectFileName;

    QmlPageHarness harness({QStringLiteral("--demo-film")});
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")), nullptr)
        << harness.warnings().join('\n').toStdString();
    // 21 checks 80 ms apart, with room for a slow machine.
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(rectFile) &&
           waited.elapsed() < 21 * Configurator::kCheckIntervalMs + 3000)
        harness.settle(20);
    QGuiApplication::restoreOverrideCursor();

    ASSERT_TRUE(std::filesystem::exists(idFile));
    ASSERT_TRUE(std::filesystem::exists(rectFile));
    const std::string rect = lumora::test::readText(rectFile);
    EXPECT_TRUE(rect.ends_with(",1600,900")) << rect;
    // Centred on the screen (no window manager here, so no frame around it).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(rect, std::to_string((screen.width() - 1600) / 2) + "," +
                        std::to_string((screen.height() - 900) / 2) + ",1600,900");

    const auto window = static_cast<xcb_window_t>(std::stoul(lumora::test::readText(idFile)));
    xcb_connection_t *connection = x11->connection();
    EXPECT_EQ(property(connection, window, "_NET_WM_DESKTOP"),
              std::vector<std::uint32_t>{Configurator::kAllDesktops});
    const auto motif = property(connection, window, Configurator::kMotifHints);
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_TRUE(motif[0] & Configurator::kMotifFunctionsFlag);
    EXPECT_FALSE(motif[1] & Configurator::kMotifMove);
    EXPECT_TRUE(motif[1] & Configurator::kMotifClose);
}

} // namespace
