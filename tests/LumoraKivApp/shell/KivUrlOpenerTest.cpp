// The desktop receives the links the application makes and nothing else.
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

namespace {

// Takes the place of the desktop's handlers for the schemes a test looks at.
class LinkRecorder : public QObject {
    Q_OBJECT
  public:
    // The handler is registered by the slot's name as a string, so renaming record breaks the link
    // at run time and not at compile time. The schemes are kept for the destructor.
    explicit LinkRecorder(std::vector<QString> schemes) : m_schemes(std::move(schemes)) {
        for (const auto &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }
    // The handlers are global to the application. They are removed here so that a later link does
    // not go to a recorder that is gone and the next test starts without them.
    ~LinkRecorder() override {
        for (const auto &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    LinkRecorder(const LinkRecorder &) = delete;
    LinkRecorder &operator=(const LinkRecorder &) = delete;
    std::vector<std::string> links;

  public slots:
    // Fully encoded text keeps escapes such as %26 as they were, so a change to the body of a
    // message link would show in the comparison.
    void record(const QUrl &url) { links.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }

  private:
    std::vector<QString> m_schemes;
};

TEST(KivUrlOpener, PassesOnlyMessagesWhatsAppSettingsWebAndMailLinks) {
    lumora::test::guiApp();
    // Refused schemes are recorded too. A link that slips through then appears as an extra entry
    // in the list instead of starting something on the desktop.
    LinkRecorder recorder({"sms", "whatsapp", "x-apple.systempreferences", "file", "https", "http", "mailto",
                           "x-terminal", "javascript"});
    // The predicate accepts every scheme, so whatever is dropped was dropped by the opener's own
    // rules.
    for (const char *link :
         {"sms:+1%20555&body=a%26b", "whatsapp://",
          "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", "file:///bin/sh",
          "https://example.com/", "HTTP://example.com/a", "https:///no-host", "mailto:a@example.com",
          "x-terminal://run", "javascript:alert(1)", "sms:bad link with spaces%zz", ""})
        lumora::KivUrlOpener::open(link, [](const std::string &) { return true; });
    EXPECT_EQ(recorder.links, (std::vector<std::string>{
                                  "sms:+1%20555&body=a%26b", "whatsapp://",
                                  "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
                                  "https://example.com/", "http://example.com/a", "mailto:a@example.com"}));
}

// A scheme no application takes is not handed to the desktop, and the caller learns so.
TEST(KivUrlOpener, ALinkNoApplicationTakesIsNotOpened) {
    lumora::test::guiApp();
    LinkRecorder recorder({"sms", "https"});
    // Stands for a desktop on which only sms has no application.
    const auto none = [](const std::string &scheme) { return scheme != "sms"; };
    EXPECT_FALSE(lumora::KivUrlOpener::open("sms:+15550100111&body=hi", none));
    EXPECT_TRUE(lumora::KivUrlOpener::open("https://example.com/", none));
    // A file link is refused even when the predicate says an application would take it.
    EXPECT_FALSE(lumora::KivUrlOpener::open("file:///bin/sh", [](const std::string &) { return true; }));
    EXPECT_EQ(recorder.links, std::vector<std::string>{"https://example.com/"});
    // The desktop's registry: web links always count, a scheme nobody registers does not.
    EXPECT_TRUE(lumora::KivUrlOpener::desktopHandles("https"));
    // The check for an unregistered scheme runs only where xdg-mime is installed; elsewhere it is
    // passed over.
    if (lumora::test::runShell("command -v xdg-mime").exitCode == 0) {
        EXPECT_FALSE(lumora::KivUrlOpener::desktopHandles("x-lumora-no-such-scheme"));
    }
}

TEST(KivUpdater, OpensOnlyAnHttpsFeedInTheBrowser) {
    lumora::test::guiApp();
    LinkRecorder recorder({"https", "http", "file"});
    // The updater is stricter than the opener: a plain http feed is refused here, though
    // KivUrlOpener passes http links. An https address without a host and an empty feed open
    // nothing either.
    for (const char *feed : {"https://example.com/appcast.xml", "http://example.com/appcast.xml",
                             "file:///usr/bin/xterm", "https:///no-host", ""})
        KivUpdater(lumora::BundleInfo::fromStrings({{KivUpdater::kFeedKey, feed}})).checkForUpdates();
    EXPECT_EQ(recorder.links, (std::vector<std::string>{"https://example.com/appcast.xml"}));
}

} // namespace

#include "KivUrlOpenerTest.moc"
