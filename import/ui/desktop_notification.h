#pragma once
// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
//
// Sent without waiting for an answer: the call never blocks the UI thread, and with no session
// bus or no notification service nothing happens and nothing is reported. UI thread only.
//
// With a folder, the notification offers "Open folder" (and clicking it does the same): when the
// service reports that action for this notification, the folder is shown in the file manager.
#include <QString>
#include <string>

namespace OstrelImport {

void SendDesktopNotification(const QString& summary, const QString& body, const std::string& openFolder = {});

}  // namespace OstrelImport
