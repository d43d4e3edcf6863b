#include "LumoraKivApp/shell/KivFilmWindowConfigurator.hpp"

#include "Brevane/foundation/Files.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>

KivFilmWindowConfigurator::KivFilmWindowConfigurator(QQuickItem *parent) : QQuickItem(parent) {}

std::int64_t KivFilmWindowConfigurator::roundedPoint(double value) { return std::llround(value); }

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
    if (m_schedule)
        m_schedule(kCheckIntervalMs, std::move(next));
    else
        QTimer::singleShot(kCheckIntervalMs, this, std::move(next));
}

void KivFilmWindowConfigurator::check(int attempt) {
    QQuickWindow *shown = window();
    if (!shown) {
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
        window.setPosition(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    // Kept above other windows; a window without its frame's title bar cannot be dragged away.
    window.setFlags(window.flags() | Qt::WindowStaysOnTopHint);
    window.show();
    window.raise();
    window.requestActivate();
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    const std::filesystem::path folder =
        m_hookFolder.empty() ? std::filesystem::temp_directory_path() : m_hookFolder;
    // The atomic writer renames over the path: a link planted there is replaced, never followed.
    try {
        brevane::files::writeAtomic(folder / kIdFileName, std::to_string(window.winId()));
    } catch (const std::exception &) { // a recording tool just finds no file
    }
    if (!screen) return;
    const QRect area = screen->geometry();
    QCursor::setPos(screen, QPoint(area.right() - 2, area.center().y()));
    const QRectF frame(window.frameGeometry());
    try {
        brevane::files::writeAtomic(folder / kRectFileName, rectText(frame, QRectF(area)));
    } catch (const std::exception &) {
    }
}
