#pragma once
// What the Settings integrations pane shows and calls: the WhatsApp row from the state's status,
// the calendar row from the calendar store (its choices grouped by account, the connected
// caption, the re-check while no account has calendars), the pairing row from the phone channel
// and, behind its launch flag, the note-to-self phone row. The pane itself only lays out.
//
// Main thread only. State, store and channel are borrowed and outlive the model.
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class KivIntegrationsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(QString whatsappRow READ whatsappRow NOTIFY changed)
    Q_PROPERTY(QString whatsappAction READ whatsappAction NOTIFY changed)
    Q_PROPERTY(QString whatsappBody READ whatsappBody NOTIFY changed)
    Q_PROPERTY(QStringList whatsappSteps READ whatsappSteps NOTIFY changed)
    Q_PROPERTY(bool offersWhatsAppDownload READ offersWhatsAppDownload NOTIFY changed)
    Q_PROPERTY(QString calendarRow READ calendarRow NOTIFY changed)
    Q_PROPERTY(QString connectedCaption READ connectedCaptionText NOTIFY changed)
    Q_PROPERTY(QVariantList calendarSections READ calendarSections NOTIFY changed)
    // The calendar row's texts for this kind of computer (KivIntegrationsTexts).
    Q_PROPERTY(QString calendarOffBody READ calendarOffBody NOTIFY changed)
    Q_PROPERTY(QStringList calendarDeniedSteps READ calendarDeniedSteps NOTIFY changed)
    Q_PROPERTY(QString calendarDeniedAction READ calendarDeniedAction NOTIFY changed)
    Q_PROPERTY(QString calendarDeniedStepAction READ calendarDeniedStepAction NOTIFY changed)
    Q_PROPERTY(QStringList calendarNoAccountsSteps READ calendarNoAccountsSteps NOTIFY changed)
    Q_PROPERTY(QString calendarNoAccountsAction READ calendarNoAccountsAction NOTIFY changed)
    Q_PROPERTY(bool isRechecking READ isRechecking NOTIFY changed)
    Q_PROPERTY(QString pairingRow READ pairingRow NOTIFY changed)
    Q_PROPERTY(bool pairingBusy READ pairingBusy NOTIFY changed)
    Q_PROPERTY(QString pairingError READ pairingError NOTIFY changed)
    Q_PROPERTY(QString pairingNote READ pairingNote NOTIFY changed)
    Q_PROPERTY(QString agentLine READ agentLine NOTIFY changed)
    Q_PROPERTY(bool showsPhoneRow READ showsPhoneRow CONSTANT)
    Q_PROPERTY(QString phoneAction READ phoneAction NOTIFY changed)
    Q_PROPERTY(QString phoneBody READ phoneBody NOTIFY changed)

  public:
    // Starts and stops the calendar re-check; tests tick it by hand.
    class Ticker {
      public:
        virtual ~Ticker() = default;
        virtual void start(int intervalMs, std::function<void()> tick) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };
    static constexpr int kRecheckMs = 4000;
    static constexpr const char *kWhatsAppDownload = "https://www.whatsapp.com/download";

    struct Section {
        std::string source;
        std::vector<KivCalendarStore::CalendarChoice> choices;
        bool operator==(const Section &) const = default;
    };
    // One section per account title, ordered by the title's code points; store order inside.
    static std::vector<Section> groupedSources(const std::vector<KivCalendarStore::CalendarChoice> &choices);
    static std::string connectedCaption(const std::vector<KivCalendarStore::CalendarChoice> &choices);
    // "Start pairing" wants any text; "Verify" exactly six characters, as typed.
    static bool canStartPairing(const QString &phoneField, bool busy) {
        return !busy && !phoneField.isEmpty();
    }
    static bool canVerify(const QString &codeField, bool busy) { return !busy && codeField.size() == 6; }

    KivIntegrationsModel(KivAppState &state, KivCalendarStore &calendar, KivPhoneChannelService &phone,
                         bool phoneChannelFlag, std::unique_ptr<Ticker> ticker = nullptr,
                         QObject *parent = nullptr);
    ~KivIntegrationsModel() override;

    // "notInstalled", "off", "on" or "failed" (on, the last read failed).
    QString whatsappRow() const;
    QString whatsappAction() const;
    QString whatsappBody() const;
    QStringList whatsappSteps() const;
    bool offersWhatsAppDownload() const;
    // "off", "denied", "noAccounts" or "connected".
    QString calendarRow() const;
    QString connectedCaptionText() const;
    // [{source, choices: [{id, title, isOn}]}]
    QVariantList calendarSections() const;
    QString calendarOffBody() const;
    QStringList calendarDeniedSteps() const;
    QString calendarDeniedAction() const;
    QString calendarDeniedStepAction() const;
    QStringList calendarNoAccountsSteps() const;
    QString calendarNoAccountsAction() const;
    bool isRechecking() const { return m_ticker->isActive(); }
    // "unpaired", "codeSent" or "paired".
    QString pairingRow() const;
    bool pairingBusy() const { return m_phone.busy(); }
    QString pairingError() const { return QString::fromStdString(m_phone.pairingError()); }
    QString pairingNote() const;
    QString agentLine() const;
    bool showsPhoneRow() const { return m_phoneChannelFlag; }
    QString phoneAction() const;
    QString phoneBody() const;

    // The pane came on screen or left it.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void whatsappActivated();
    Q_INVOKABLE void getWhatsApp();
    Q_INVOKABLE void connectCalendar() { m_calendar.connectCalendar(); }
    Q_INVOKABLE void disconnectCalendar() { m_calendar.disconnectCalendar(); }
    Q_INVOKABLE void setCalendar(const QString &id, bool isOn) { m_calendar.setCalendar(id, isOn); }
    Q_INVOKABLE void openCalendarPrivacySettings() { m_calendar.openCalendarPrivacySettings(); }
    Q_INVOKABLE void openInternetAccounts() { m_calendar.openInternetAccounts(); }
    // QML passes pairingBusy so its bindings follow it.
    Q_INVOKABLE bool canStartPairingWith(const QString &phoneField, bool busy) const {
        return canStartPairing(phoneField, busy);
    }
    Q_INVOKABLE bool canVerifyWith(const QString &codeField, bool busy) const {
        return canVerify(codeField, busy);
    }
    Q_INVOKABLE void startPairing(const QString &phoneField) {
        m_phone.beginPairing(phoneField.toStdString());
    }
    Q_INVOKABLE void verify(const QString &codeField) { m_phone.completePairing(codeField.toStdString()); }
    Q_INVOKABLE void unpair() { m_phone.unpair(); }
    Q_INVOKABLE void startOver() { m_phone.startOver(); }
    // The agent's line, not the user's number, as the clipboard's only content.
    Q_INVOKABLE void copyLine() const;
    Q_INVOKABLE void phoneActivated();

    // Where "Get WhatsApp" goes; the desktop by default, tests record.
    std::function<void(const QUrl &)> openUrl;
    // Answers the calendar store's folder request: a folder dialog by default (none on cancel),
    // tests script it.
    std::function<std::optional<QUrl>()> pickFolder;

  signals:
    void changed();

  private:
    void updateRecheck();
    void answerFolderRequest();

    KivAppState &m_state;
    KivCalendarStore &m_calendar;
    KivPhoneChannelService &m_phone;
    bool m_phoneChannelFlag;
    std::unique_ptr<Ticker> m_ticker;
    bool m_shown = false;
};

} // namespace lumora
