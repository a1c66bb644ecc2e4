#include "import/ui/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace OstrelImport {

void SendDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.halvorn.Ostrel"));
  // Bodies may carry markup on some servers; file names never reach them, only counts.
  call << QStringLiteral("Ostrel") << 0u << QStringLiteral("ostrel") << summary << body
       << QStringList() << hints << -1;
  // No reply is awaited: without a service the bus answers with an error nobody reads.
  bus.send(call);
}

}  // namespace OstrelImport
