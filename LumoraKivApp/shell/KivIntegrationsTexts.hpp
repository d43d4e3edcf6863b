#pragma once
// The integrations pane's texts that depend on the kind of computer. On a Mac they are the
// Mac's own (System Settings panes, the WhatsApp desktop app); elsewhere they say where the
// copied WhatsApp files go and that the calendar is a folder of .ics files the user picks, and
// no step points at a settings pane that is not there. Pure; main thread or any.
#include "LumoraKivApp/platform/KivHost.hpp"

#include "Brevane/foundation/Files.hpp"

#include <QString>
#include <QStringList>

namespace lumora::KivIntegrationsTexts {

QString whatsappOffBody(const KivHost &host);
QStringList whatsappSteps(const KivHost &host, const brevane::PlatformPaths &paths);
// Under the steps; empty where there is nothing to add.
QString whatsappFootnote(const KivHost &host);
// "Get WhatsApp" only where the desktop app it leads to runs.
bool offersWhatsAppDownload(const KivHost &host);

QString calendarOffBody(const KivHost &host);
QStringList calendarDeniedSteps(const KivHost &host);
// The trailing button of the denied row; it asks again in either case.
QString calendarDeniedAction(const KivHost &host);
// The same way out again under the steps, only where it leads somewhere the trailing one does
// not say; empty: no second button.
QString calendarDeniedStepAction(const KivHost &host);
QStringList calendarNoAccountsSteps(const KivHost &host);
QString calendarNoAccountsAction(const KivHost &host);

// The phone row once the self-thread is found; only a Mac asks before Ostrel drives Messages.
QString selfThreadFound(const KivHost &host);

} // namespace lumora::KivIntegrationsTexts
