#pragma once
// Fixes the main window for recording the demo film: titled "Ostrel", 1600 x 900 content, centred,
// kept above other windows, not movable and on every desktop (X11 window-manager hints), the pointer hidden
// and parked at the screen's right edge, and the window's id and frame written to two files a recording tool
// reads. An invisible item in the window's content; it does nothing unless `filmMode` is set when it is made.
//
// Main thread only.
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QWindow>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class KivFilmWindowConfigurator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool filmMode READ filmMode WRITE setFilmMode NOTIFY filmModeChanged)

  public:
    static constexpr const char *kIdFileName = "lumora-kiv-film-window-id";
    static constexpr const char *kRectFileName = "lumora-kiv-film-window-rect";
    static constexpr int kCheckIntervalMs = 80;
    static constexpr int kLastAttempt = 20;
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 900;
    // The X11 hints that pin the window.
    static constexpr const char *kMotifHints = "_MOTIF_WM_HINTS";
    static constexpr std::uint32_t kMotifFunctionsFlag = 1;
    static constexpr std::uint32_t kMotifResize = 2;
    static constexpr std::uint32_t kMotifMove = 4;
    static constexpr std::uint32_t kMotifMinimize = 8;
    static constexpr std::uint32_t kMotifClose = 32;
    static constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

    explicit KivFilmWindowConfigurator(QQuickItem *parent = nullptr);

    // Nearest whole number, halves away from zero (100.5 -> 101, -0.5 -> -1).
    static std::int64_t roundedPoint(double value);
    // "x,y,width,height" of the window frame, y counted down from the screen's top edge; both
    // frames in the desktop's top-down coordinates.
    static std::string rectText(const QRectF &windowFrame, const QRectF &screenFrame);

    bool filmMode() const { return m_filmMode; }
    void setFilmMode(bool on);
    // Where the two files go; the system's temporary folder unless a test moves it.
    void setHookFolder(std::filesystem::path folder) { m_hookFolder = std::move(folder); }
    // Schedules `check` after `ms` milliseconds; a single-shot QTimer unless a test replaces it.
    using Scheduler = std::function<void(int ms, std::function<void()> check)>;
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    // Called when the window is found, before it is configured (tests count checks with it).
    std::function<void(QQuickWindow &)> onConfigured;

    // The item is complete: in the film, the first check is scheduled.
    void start();
    // Schedules one check; a check without a window schedules the next up to kLastAttempt.
    void configure(int attempt);

  signals:
    void filmModeChanged();

  protected:
    void componentComplete() override;

  private:
    void check(int attempt);
    void configureWindow(QQuickWindow &window);
    // Not movable and on all desktops, where the window is an X11 window; elsewhere nothing.
    static void pinOnX11(QWindow &window);

    bool m_filmMode = false;
    std::filesystem::path m_hookFolder;
    Scheduler m_schedule;
};
