/*
 * Prepares the item's window for a recording: sized, centred, kept on top, pinned under X11, the
 * cursor blanked, and its id and frame written to files. Control runs from componentComplete
 * through start to configure, which waits one interval before check; check retries while the item
 * has no window and otherwise configures it. Film mode is read in start, so switching it on later
 * starts nothing by itself.
 */
#include "LumoraKivApp/shell/KivFilmWindowConfigurator.hpp"

#include "Brevane/foundation/Files.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); } // xcb replies are malloc'ed
};

// Waits for the server's reply and gives XCB_ATOM_NONE when none comes. The 0 lets the server
// create a name it does not know yet.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A request to the window manager about a mapped window: it owns these properties then.
void askWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      const std::array<std::uint32_t, 5> &data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data.data(), sizeof(event.data.data32));
    // Sent to the root window with both substructure masks, because that is where a window manager
    // listens for such requests.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

KivFilmWindowConfigurator::KivFilmWindowConfigurator(QQuickItem *parent) : QQuickItem(parent) {}

// Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
std::int64_t KivFilmWindowConfigurator::roundedPoint(double value) { return std::llround(value); }

// Left, top, width and height, the top counted from the screen's own top: a frame at y 130 on a
// screen starting at y 50 gives 80.
std::string KivFilmWindowConfigurator::rectText(const QRectF &windowFrame, const QRectF &screenFrame) {
    return std::to_string(roundedPoint(windowFrame.left())) + "," +
           std::to_string(roundedPoint(windowFrame.top() - screenFrame.top())) + "," +
           std::to_string(roundedPoint(windowFrame.width())) + "," +
           std::to_string(roundedPoint(windowFrame.height()));
}

void KivFilmWindowConfigurator::setFilmMode(bool on) {
    if (m_filmMode == on) return;
    m_filmMode = on;
    emit filmModeChanged();
}

void KivFilmWindowConfigurator::componentComplete() {
    QQuickItem::componentComplete();
    start();
}

void KivFilmWindowConfigurator::start() {
    if (m_filmMode) configure(0);
}

void KivFilmWindowConfigurator::configure(int attempt) {
    auto next = [this, attempt] { check(attempt); };
    // The timer has this item as its context and drops the callback if the item is destroyed
    // first. A scheduler in m_schedule gets the bare callback, which captures this, so it must not
    // run it after the item's end.
    if (m_schedule)
        m_schedule(kCheckIntervalMs, std::move(next));
    else
        QTimer::singleShot(kCheckIntervalMs, this, std::move(next));
}

void KivFilmWindowConfigurator::check(int attempt) {
    QQuickWindow *shown = window();
    if (!shown) {
        // Attempts count from 0, so the window is looked for kLastAttempt + 1 times before this
        // gives up silently.
        if (attempt < kLastAttempt) configure(attempt + 1);
        return;
    }
    if (onConfigured) onConfigured(*shown);
    configureWindow(*shown);
}

void KivFilmWindowConfigurator::configureWindow(QQuickWindow &window) {
    window.setTitle(QStringLiteral("Ostrel"));
    window.resize(kWidth, kHeight);
    QScreen *screen = window.screen();
    if (screen) {
        const QRect area = screen->geometry();
        // Not QRect::center(), which lies half a pixel up and left of the middle.
        window.setPosition(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
    }
    // Kept above other windows; a window without its frame's title bar cannot be dragged away.
    window.setFlags(window.flags() | Qt::WindowStaysOnTopHint);
    window.show();
    window.raise();
    window.requestActivate();
    // Comes after show(), as the messages sent there concern a window the manager already handles.
    pinOnX11(window);
    // An override cursor holds for the whole application, not just this window, until it is
    // restored.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    const std::filesystem::path folder =
        m_hookFolder.empty() ? std::filesystem::temp_directory_path() : m_hookFolder;
    // The atomic writer renames over the path: a link planted there is replaced, never followed.
    try {
        brevane::files::writeAtomic(folder / kIdFileName, std::to_string(window.winId()));
    } catch (const std::exception &) { // a recording tool just finds no file
    }
    // The id file is written even without a screen; the pointer move and the rectangle need one.
    if (!screen) return;
    const QRect area = screen->geometry();
    // Parks the pointer by the right edge at half height: on a 1920 by 1080 screen at the origin
    // right() is 1919 and the centre's y 539, giving (1917, 539).
    QCursor::setPos(screen, QPoint(area.right() - 2, area.center().y()));
    const QRectF frame(window.frameGeometry());
    try {
        brevane::files::writeAtomic(folder / kRectFileName, rectText(frame, QRectF(area)));
    } catch (const std::exception &) {
    }
}

void KivFilmWindowConfigurator::pinOnX11(QWindow &window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Under any other platform plugin there is no X connection to use, and the window stays
    // unpinned.
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());

    // Not movable: the window manager offers resize, minimise and close, not move (nor maximise,
    // which would move it too). Qt's decoration hints in the same property are kept.
    const xcb_atom_t motif = internAtom(connection, kMotifHints);
    // Zeros stand when the property is missing or has another shape, so the write below still
    // sends five valid words.
    std::array<std::uint32_t, 5> hints{};
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> old(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, motif, motif, 0, 5), nullptr));
    if (old && old->format == 32 && xcb_get_property_value_length(old.get()) == 5 * 4)
        std::memcpy(hints.data(), xcb_get_property_value(old.get()), sizeof(hints));
    // The flag marks the functions word as in use; that word is then replaced outright, while the
    // decoration words read above go back unchanged.
    hints[0] |= kMotifFunctionsFlag;
    hints[1] = kMotifResize | kMotifMinimize | kMotifClose;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, 5, hints.data());

    // On every desktop: the desktop number "all", and the sticky state through the window manager.
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const std::uint32_t allDesktops = kAllDesktops;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // Asked only for the root window, which the messages below are sent to; without a reply just
    // the property written above remains.
    const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (tree) {
        constexpr std::uint32_t kAdd = 1;
        constexpr std::uint32_t kFromApplication = 1;
        askWindowManager(connection, tree->root, id, desktop, {kAllDesktops, kFromApplication, 0, 0, 0});
        askWindowManager(connection, tree->root, id, internAtom(connection, "_NET_WM_STATE"),
                         {kAdd, internAtom(connection, "_NET_WM_STATE_STICKY"), 0, kFromApplication, 0});
    }
    // xcb buffers requests, so without the flush they could sit unsent.
    xcb_flush(connection);
}
