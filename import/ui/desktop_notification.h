#pragma once
// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
//
// Sent without waiting for an answer: the call never blocks the UI thread, and with no session
// bus or no notification service nothing happens and nothing is reported. UI thread only.
#include <QString>

namespace OstrelImport {

void SendDesktopNotification(const QString& summary, const QString& body);

}  // namespace OstrelImport
