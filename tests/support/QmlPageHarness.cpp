#include "tests/support/QmlPageHarness.hpp"

#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TextLegibility.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace lumora::test {

namespace {

QmlPageHarness *g_current = nullptr; // the harness collecting messages

bool isInteractive(const QQuickItem *item) {
    for (const char *type : {"QQuickAbstractButton", "QQuickTextInput", "QQuickTextEdit", "QQuickComboBox",
                             "QQuickSlider", "QQuickSpinBox"})
        if (item->inherits(type)) return true;
    return false;
}

// Accessible.name as set on the item, or a control's own text, which the controls hand on as
// their accessible name.
QString accessibleName(const QQuickItem *item) {
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached")) {
            QString name = child->property("name").toString();
            if (!name.isEmpty()) return name;
        }
    if (item->inherits("QQuickAbstractButton")) return item->property("text").toString();
    return {};
}

// Texts of Qt's own controls (a menu's or a dialog's title) are not ours to check.
bool fromOurQml(const QQuickItem *item) {
    const QQmlContext *context = qmlContext(item);
    return context && context->baseUrl().toString().startsWith(QLatin1String("qrc:/LumoraKiv/"));
}

// Our inline Markdown renderer is the one place rich text is allowed.
bool insideMarkdownRenderer(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (QString::fromLatin1(p->metaObject()->className()).contains(QLatin1String("KivInlineMarkdown")))
            return true;
    return false;
}

bool shown(const QQuickItem *item) {
    return item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
}

QString describe(const QQuickItem *item) {
    QString name = item->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(item->metaObject()->className());
    const QString text = item->property("text").toString();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// Handles the events already posted and the timers already due; true when there were any.
bool handlePending() {
    QEventLoop loop;
    bool handled = false;
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!loop.processEvents(QEventLoop::AllEvents)) break;
        handled = true;
    }
    return handled;
}

} // namespace

// Runs the animations, and the QML timers that ride on them, on the real clock as Qt's own driver
// does; settle() moves them on at once instead, so a test waits for its page to come to rest,
// never for a transition's length.
class QmlPageHarness::Animations final : public QAnimationDriver {
  public:
    Animations() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(16);
        QObject::connect(&m_tick, &QTimer::timeout, this, &QAnimationDriver::advance);
    }
    qint64 elapsed() const override { return m_clock.isValid() ? m_clock.elapsed() + m_skipped : 0; }
    void skip(qint64 ms) {
        m_skipped += ms;
        advance();
    }

  protected:
    void start() override {
        m_clock.start();
        m_skipped = 0;
        QAnimationDriver::start();
        m_tick.start();
    }
    void stop() override {
        m_tick.stop();
        QAnimationDriver::stop();
    }

  private:
    QElapsedTimer m_clock;
    qint64 m_skipped = 0;
    QTimer m_tick;
};

QmlPageHarness::QmlPageHarness(const QStringList &launchArguments,
                               const std::map<std::string, std::string> &bundle)
    : m_paths(brevane::PlatformPaths::rootedAt(m_dir.path())) {
    g_current = this;
    m_previousHandler = qInstallMessageHandler(&QmlPageHarness::handleMessage);
    KivTheme::instance().setDark(qEnvironmentVariable("LUMORA_TEST_DARK") == QLatin1String("1"));
    m_defaults = std::make_unique<UserDefaults>(m_dir / "defaults.json");
    m_telemetry = std::make_unique<KivTelemetry>(*m_defaults, BundleInfo::fromStrings(bundle), "Linux 6.1");
    m_telemetry->setDemoMode(true); // a test sends nothing
    m_log = std::make_unique<KivAgentLog>(m_paths.supportFolder);
    m_services = std::make_unique<KivPassServices>(*m_telemetry, m_log.get());
    m_neighbours = std::make_unique<KivAppNeighbours>(*m_services, *m_defaults);
    m_launchOptions =
        std::make_unique<KivLaunchOptions>(QStringList{QStringLiteral("lumora-kiv")} + launchArguments);
    m_state = std::make_unique<KivAppState>(m_paths, m_launchOptions->flags(), &brevane::Date::now,
                                            *m_services, m_neighbours->neighbours());
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_animations = std::make_unique<Animations>();
    m_animations->install();
}

QmlPageHarness::~QmlPageHarness() {
    m_root.reset();
    m_ownWindow.reset();
    m_engine.reset();
    m_state.reset();
    m_animations->uninstall();
    m_animations.reset();
    qInstallMessageHandler(m_previousHandler);
    g_current = nullptr;
}

void QmlPageHarness::handleMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg || !g_current) return;
    g_current->m_warnings << message;
}

QObject *QmlPageHarness::load(const QString &url, const QVariantMap &extra, QSize size) {
    QQmlComponent component(m_engine.get(), QUrl(url));
    std::unique_ptr<QObject> object(component.beginCreate(m_engine->rootContext()));
    if (!object) {
        m_warnings << component.errorString();
        return nullptr;
    }
    QVariantMap offered{{QStringLiteral("launchOptions"), QVariant::fromValue(m_launchOptions.get())},
                        {QStringLiteral("appState"), QVariant::fromValue(m_state.get())}};
    offered.insert(extra);
    QVariantMap given;
    for (auto it = offered.cbegin(); it != offered.cend(); ++it)
        if (object->metaObject()->indexOfProperty(it.key().toUtf8().constData()) >= 0)
            given.insert(it.key(), it.value());
    component.setInitialProperties(object.get(), given);
    component.completeCreate();
    if (component.isError()) {
        m_warnings << component.errorString();
        return nullptr;
    }
    m_window = qobject_cast<QQuickWindow *>(object.get());
    const bool popup = object->inherits("QQuickPopup");
    if (!m_window) {
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (!item && !popup) {
            m_warnings << QStringLiteral("root is neither a window, an item nor a popup");
            return nullptr;
        }
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_ownWindow->setColor(KivTheme::instance().paper()); // a part stands on a page, as in the app
        m_window = m_ownWindow.get();
        if (item) {
            item->setParentItem(m_window->contentItem());
            item->setSize(size);
        } else {
            object->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
        }
    }
    m_root = std::move(object);
    m_window->resize(size);
    if (beforeShow) beforeShow(*m_window);
    m_window->show();
    (void)QTest::qWaitForWindowExposed(m_window);
    if (popup) QMetaObject::invokeMethod(m_root.get(), "open"); // a popup shows itself open
    settle();
    return m_root.get();
}

std::vector<QQuickItem *> QmlPageHarness::allItems() const {
    std::vector<QQuickItem *> out;
    if (!m_window) return out;
    std::vector<QQuickItem *> stack{m_window->contentItem()};
    while (!stack.empty()) {
        QQuickItem *item = stack.back();
        stack.pop_back();
        out.push_back(item);
        const auto children = item->childItems();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

QObject *QmlPageHarness::find(const QString &objectName) const {
    for (QQuickItem *item : allItems())
        if (item->objectName() == objectName) return item;
    if (m_root) {
        if (m_root->objectName() == objectName) return m_root.get();
        return m_root->findChild<QObject *>(objectName);
    }
    return nullptr;
}

QQuickItem *QmlPageHarness::item(const QString &objectName) const {
    return qobject_cast<QQuickItem *>(find(objectName));
}

bool QmlPageHarness::isVisible(const QString &objectName) const {
    const QQuickItem *target = item(objectName);
    return target && target->isVisible(); // effective: false under a hidden parent
}

bool QmlPageHarness::click(const QString &objectName) {
    settle(1); // the click lands where the laid-out page shows the item
    QQuickItem *target = item(objectName);
    if (!target || !shown(target) || !m_window) return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
    return true;
}

void QmlPageHarness::settle(int ms) {
    // Transitions run to their end at once; an endless animation (a busy indicator) is moved on
    // this far and left.
    constexpr qint64 kStep = 100;
    const qint64 bound = std::max<qint64>(ms, 1000);
    qint64 moved = 0;
    const auto moveOn = [&] {
        bool busy = handlePending();
        while (m_animations->isRunning() && moved < bound) {
            m_animations->skip(kStep);
            moved += kStep;
            handlePending();
            busy = true;
        }
        return busy;
    };
    moveOn();
    if (ms <= 0) return;
    // A test that waits asks for laid-out rows too: frames are drawn (polishing layouts and
    // lists, which may start more) until one changes nothing.
    for (int pass = 0; pass < 10 && m_window && m_window->isExposed(); ++pass) {
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        // An endless animation keeps the page busy: once moved its bound, one frame is enough.
        if (!swapped.wait(5000) || !moveOn() || moved >= bound) break;
    }
}

bool QmlPageHarness::until(const std::function<bool()> &done, int timeoutMs) {
    return waitFor([&] { return done() || (settle(1), done()); }, std::chrono::milliseconds(timeoutMs));
}

bool QmlPageHarness::popupsAtRest() const {
    for (QObject *popup : popups())
        if (popup->property("visible").toBool() != popup->property("opened").toBool()) return false;
    return true;
}

QStringList QmlPageHarness::ruleBreaches() const {
    QStringList breaches;
    for (QQuickItem *item : allItems()) {
        bool visible = true;
        for (const QQuickItem *p = item; p && visible; p = p->parentItem())
            visible = p->isVisible();
        if (!visible) continue;
        if (isInteractive(item) && shown(item) && accessibleName(item).isEmpty())
            breaches << QStringLiteral("no accessible name: ") + describe(item);
        if (item->inherits("QQuickText") && fromOurQml(item) && !insideMarkdownRenderer(item) &&
            item->property("textFormat").toInt() != Qt::PlainText)
            breaches << QStringLiteral("not plain text: ") + describe(item);
    }
    return breaches;
}

QStringList QmlPageHarness::contrastBreaches() {
    if (!m_window) return {};
    // A text still fading in reads faint: read again once its transitions have ended.
    QStringList breaches = lumora::test::contrastBreaches(*m_window, allItems());
    if (!breaches.isEmpty()) {
        settle(1);
        breaches = lumora::test::contrastBreaches(*m_window, allItems());
    }
    return breaches + lumora::test::offKitPopups(allItems()) + lumora::test::offKitControls(allItems());
}

std::vector<QObject *> QmlPageHarness::popups() const { return lumora::test::popupsOf(allItems()); }

QStringList QmlPageHarness::orderBreaches(const QStringList &names) const {
    return lumora::test::orderBreaches(allItems(), names);
}

QStringList QmlPageHarness::directionBreaches(const QStringList &names) const {
    return lumora::test::directionBreaches(allItems(), names);
}

} // namespace lumora::test
