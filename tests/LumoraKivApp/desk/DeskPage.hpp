#pragma once
// The Today page in a harness for the Desk's click tests: the real QML over a real state (the
// sample workspace by default), a fake engine neighbour and the links the state hands out.
#include "LumoraKivApp/desk/KivDeskViewModel.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::test {

// The engine neighbour: a brief to hand out and the questions it was given.
class FakeEngine final : public KivAgentEngineService {
  public:
    void attach(KivAppState &) override { ++attachCount; }
    void triage(KivAppState &) override {}
    std::optional<lumora::KivDeskBrief> brief() const override { return m_brief; }
    void setOnBriefChange(const std::function<void()> &callback) override { m_onChange = callback; }
    void begin(const brevane::text::Line &query) override {
        queries.push_back(query.text());
        marked.push_back(query.outside());
    }

    void publish(std::optional<lumora::KivDeskBrief> brief) {
        m_brief = std::move(brief);
        if (m_onChange) m_onChange();
    }

    int attachCount = 0;
    std::vector<std::string> queries;
    std::vector<bool> marked; // whether each question carried outside text

  private:
    std::optional<lumora::KivDeskBrief> m_brief;
    std::function<void()> m_onChange;
};

// A Desk page in a harness: the sample workspace by default, with the fake engine.
struct Desk {
    explicit Desk(const QStringList &flags = {QStringLiteral("--demo")},
                  const std::map<std::string, std::string> &bundle = {})
        : harness(flags, bundle) {
        harness.state().useAgentEngine(&engine);
        harness.state().openLink = [this](const std::string &link) {
            links.push_back(link);
            return true;
        };
        if (flags.contains(QStringLiteral("--demo"))) harness.state().start();
        QObject *root = harness.load(QStringLiteral("qrc:/LumoraKiv/desk/KivDeskView.qml"), {}, {1100, 1400});
        if (!root) throw std::runtime_error(harness.warnings().join('\n').toStdString());
        harness.settle(50);
    }
    KivDeskViewModel &model() { return *harness.root()->property("desk").value<KivDeskViewModel *>(); }
    QString text(const QString &name) { return harness.find(name)->property("text").toString(); }
    bool visible(const QString &name) { return harness.isVisible(name); }
    // A popup's (or dialog's) own visibility.
    bool opened(const QString &name) {
        QObject *popup = harness.find(name);
        return popup && popup->property("visible").toBool();
    }
    // Puts the pointer over the item, as before using its hover controls.
    void hover(const QString &name) {
        QQuickItem *item = harness.item(name);
        if (!item) return;
        QTest::mouseMove(harness.window(),
                         item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        harness.settle(200);
    }
    bool rowListed(const std::string &id) {
        return harness.find(QString::fromStdString("workItemRow_" + id));
    }
    bool click(const std::string &prefix, const std::string &id) {
        return harness.click(QString::fromStdString(prefix + "_" + id));
    }
    // Clicks land where the laid-out page shows an item, so each click waits for the layout.
    void openPanel(const std::string &id) {
        ASSERT_TRUE(click("chevronButton", id));
        harness.settle(100);
    }
    // Opens the row menu from the open panel and picks an entry.
    void pickFromRowMenu(const std::string &entry, const std::string &id) {
        openPanel(id);
        ASSERT_TRUE(click("panelMenuButton", id));
        harness.settle(300);
        ASSERT_TRUE(click(entry, id));
        harness.settle(300);
    }

    bool app = (guiApp(), true); // before anything of Qt
    FakeEngine engine;
    QmlPageHarness harness;
    std::vector<std::string> links;
};

inline brevane::KivWorkQueue::Item fixtureItem(const std::string &id, const std::string &handle,
                                               const std::string &title) {
    brevane::KivWorkQueue::Item item;
    item.id = id;
    item.handleID = handle;
    item.title = title;
    item.reason = "They asked for it (message index 3).";
    item.ageHours = 5;
    return item;
}

} // namespace lumora::test
