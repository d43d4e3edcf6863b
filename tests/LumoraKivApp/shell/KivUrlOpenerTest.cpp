// The desktop receives the links the application makes and nothing else.
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "tests/support/QtTestSupport.hpp"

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
    explicit LinkRecorder(std::vector<QString> schemes) : m_schemes(std::move(schemes)) {
        for (const auto &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }
    ~LinkRecorder() override {
        for (const auto &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    LinkRecorder(const LinkRecorder &) = delete;
    LinkRecorder &operator=(const LinkRecorder &) = delete;
    std::vector<std::string> links;

  public slots:
    void record(const QUrl &url) { links.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }

  private:
    std::vector<QString> m_schemes;
};

TEST(KivUrlOpener, PassesOnlyMessagesWhatsAppSettingsWebAndMailLinks) {
    lumora::test::guiApp();
    LinkRecorder recorder({"sms", "whatsapp", "x-apple.systempreferences", "file", "https", "http", "mailto",
                           "x-terminal", "javascript"});
    for (const char *link :
         {"sms:+1%20555&body=a%26b", "whatsapp://",
          "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", "file:///bin/sh",
          "https://example.com/", "HTTP://example.com/a", "https:///no-host", "mailto:a@example.com",
          "x-terminal://run", "javascript:alert(1)", "sms:bad link with spaces%zz", ""})
        lumora::KivUrlOpener::open(link);
    EXPECT_EQ(recorder.links, (std::vector<std::string>{
                                  "sms:+1%20555&body=a%26b", "whatsapp://",
                                  "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
                                  "https://example.com/", "http://example.com/a", "mailto:a@example.com"}));
}

TEST(KivUpdater, OpensOnlyAnHttpsFeedInTheBrowser) {
    lumora::test::guiApp();
    LinkRecorder recorder({"https", "http", "file"});
    for (const char *feed : {"https://example.com/appcast.xml", "http://example.com/appcast.xml",
                             "file:///usr/bin/xterm", "https:///no-host", ""})
        KivUpdater(lumora::BundleInfo::fromStrings({{KivUpdater::kFeedKey, feed}})).checkForUpdates();
    EXPECT_EQ(recorder.links, (std::vector<std::string>{"https://example.com/appcast.xml"}));
}

} // namespace

#include "KivUrlOpenerTest.moc"
