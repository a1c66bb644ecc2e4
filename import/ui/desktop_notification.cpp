#include "import/ui/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <map>

#include "import/ui/open_folder.h"
#include "settings/ui/localized_strings.h"

namespace OstrelImport {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kOpenFolderAction = QStringLiteral("open-folder");

// The notifications still on screen that can open a folder, by the id the service gave them.
// Listens to the service's signals from the first such notification on.
class NotificationActions : public QObject {
  Q_OBJECT

 public:
  static NotificationActions& Instance() {
    static QPointer<NotificationActions> instance;
    if (!instance) instance = new NotificationActions(QCoreApplication::instance());
    return *instance;
  }

  void Remember(uint id, const std::string& folder) { folders_[id] = folder; }

 public slots:
  void OnActionInvoked(uint id, const QString& action) {
    const auto it = folders_.find(id);
    if (it == folders_.end()) return;
    if (action == kOpenFolderAction || action == QStringLiteral("default")) OpenFolderInFileManager(it->second);
  }
  void OnClosed(uint id, uint /*reason*/) { folders_.erase(id); }

 private:
  explicit NotificationActions(QObject* parent) : QObject(parent) {
    // Only the notification service's own signals count: another program on the bus cannot
    // pretend a click.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
  }

  std::map<uint, std::string> folders_;
};

}  // namespace

void SendDesktopNotification(const QString& summary, const QString& body, const std::string& openFolder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.halvorn.Ostrel"));
  QStringList actions;
  if (!openFolder.empty()) {
    const QString label = GetLocalizedString("ImportNotificationOpenFolder");
    actions << QStringLiteral("default") << label << kOpenFolderAction << label;
    NotificationActions::Instance();  // listening before the notification can be clicked
  }
  // Bodies may carry markup on some servers; file names never reach them, only counts.
  call << QStringLiteral("Ostrel") << 0u << QStringLiteral("ostrel") << summary << body << actions << hints << -1;
  if (openFolder.empty()) {
    // No reply is awaited: without a service the bus answers with an error nobody reads.
    bus.send(call);
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<uint> reply = *done;
    if (reply.isValid()) NotificationActions::Instance().Remember(reply.value(), openFolder);
    done->deleteLater();
  });
}

}  // namespace OstrelImport

#include "desktop_notification.moc"
