/*
 * Puts the real Agent page in a window so that tests can click, type and read it like a user. The
 * constructor hooks Qt's message handler and the state's link opener, and show() then builds the
 * QML, so every lookup, click or model access has to come after show(). Lookups go by objectName
 * through the item tree, and input is followed by a short spell of event processing. One page may
 * exist at a time, because the message handler reaches it through a static pointer.
 */
#pragma once
// The Agent page in a window for the click tests: the real QML over the shared workspace's state,
// with the application's engine over a scripted fake relay, driven by QTest events and items
// found by objectName. QML warnings are collected.
#include "tests/LumoraKivApp/agent/AgentEngineEnv.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/agent/KivAgentConversationModel.hpp"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::test {

// A finished answer as the engine files it.
inline KivAppState::AgentResult answer(std::string id, std::string query,
                                       std::string summary = "Short answer.") {
    KivAppState::AgentResult result;
    result.id = std::move(id);
    result.query = std::move(query);
    result.title = "What Ostrel found";
    result.summary = std::move(summary);
    return result;
}

struct AgentPage {
    // `attach` false: the engine meets the state only when the page comes on screen.
    explicit AgentPage(bool attach = true) : env(lumora::KivFeatureFlags{}, attach) {
        guiApp();
        // Set before the handler goes in, so that the first warning already finds its page.
        s_current = this;
        m_previous = qInstallMessageHandler(&AgentPage::collect);
        state().useAgentEngine(&env.engine);
        // Records the link and reports success, so a test sees what would have opened without
        // starting a browser.
        state().openLink = [this](const std::string &link) {
            links.push_back(link);
            return true;
        };
        qml.addImportPath(QStringLiteral("qrc:/"));
    }
    ~AgentPage() {
        // The root goes first, while its window, QML engine and state still live. The old message
        // handler returns only after both, so warnings from their teardown are collected too.
        root.reset();
        window.reset();
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    AgentPage(const AgentPage &) = delete;
    AgentPage &operator=(const AgentPage &) = delete;

    void show(QSize size = {1000, 720}) {
        QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/LumoraKiv/agent/KivAgentPageView.qml")));
        if (component.isError()) throw std::runtime_error(component.errorString().toStdString());
        // The state is passed as an initial property, so bindings have it from creation instead of
        // first running against null.
        root.reset(component.createWithInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(&state())}}));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) throw std::runtime_error(component.errorString().toStdString());
        window = std::make_unique<QQuickWindow>();
        // This sets only the visual parent; `root` still owns the item and deletes it.
        item->setParentItem(window->contentItem());
        item->setSize(size);
        window->resize(size);
        window->show();
        window->requestActivate();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle(50);
    }

    KivAppState &state() { return env.workspace.state(); }
    KivAgentConversationModel &model() {
        QObject *conversation = root->property("conversation").value<QObject *>();
        return *conversation->property("model").value<KivAgentConversationModel *>();
    }
    QQuickItem *item(const QString &name) const {
        // Depth first, last child first, so among items sharing a name the later sibling's branch
        // wins. Hidden items are found as well.
        std::vector<QQuickItem *> stack{window->contentItem()};
        while (!stack.empty()) {
            QQuickItem *at = stack.back();
            stack.pop_back();
            if (at->objectName() == name) return at;
            for (QQuickItem *child : at->childItems())
                stack.push_back(child);
        }
        return nullptr;
    }
    QObject *find(const QString &name) const {
        if (QQuickItem *found = item(name)) return found;
        // A Popup is a QObject but no QQuickItem, so it is missing from the item tree and is
        // looked up among the root's object children.
        return root->findChild<QObject *>(name);
    }
    // Shown on screen: the item and every parent visible.
    bool visible(const QString &name) const {
        QQuickItem *at = item(name);
        for (QQuickItem *p = at; p; p = p->parentItem())
            if (!p->isVisible()) return false;
        return at != nullptr;
    }
    bool opened(const QString &name) const {
        QObject *popup = find(name);
        return popup && popup->property("visible").toBool();
    }
    QString text(const QString &name) const {
        QObject *at = find(name);
        return at ? at->property("text").toString() : QString();
    }
    bool click(const QString &name) {
        QQuickItem *target = item(name);
        if (!target || !visible(name)) return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle(30);
        return true;
    }
    // Types into the question field (after a click on it) and optionally presses Return.
    void type(const QString &text, bool returnKey = true) {
        click(QStringLiteral("agentInput"));
        // Keys go out as single Latin-1 characters, so `text` should be plain ASCII.
        for (QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
        if (returnKey) QTest::keyClick(window.get(), Qt::Key_Return);
        settle(30);
    }
    QString field() const { return text(QStringLiteral("agentInput")); }
    bool fieldFocused() const { return item(QStringLiteral("agentInput"))->hasActiveFocus(); }
    void settle(int ms = 0) {
        QElapsedTimer timer;
        timer.start();
        // Runs at least one pass, so settle(0) still handles what is queued.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (timer.elapsed() < ms);
    }
    template <class Pred> bool until(Pred done) { return processUntil(done); }

    // Members are destroyed in reverse, so the state and engine in `env` must stay declared ahead
    // of the QML that uses them.
    EngineEnv env;
    QQmlEngine qml;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;
    std::vector<std::string> links;
    QStringList warnings;

  private:
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Debug and info messages are dropped; the rest are kept for the tests and not passed on
        // to the earlier handler.
        if (type != QtDebugMsg && type != QtInfoMsg && s_current) s_current->warnings << message;
    }
    static inline AgentPage *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace lumora::test
