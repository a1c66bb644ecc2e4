/*
 * Lets the first process own a name on the session bus and turns later starts into requests to it.
 * Start registers the object and then the name; when it does not get the name, it sends Open or
 * Activate and waits for the answer. In the owning process those calls arrive in the slots, which
 * pass the folder and token to OnRequest. Around a restart the name alone is given up and taken
 * back, while the object stays registered.
 */
#include "app/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "app/startup_arguments.h"

namespace OstrelImport {
namespace {

// The first non-empty token wins, so activation-token is preferred when both are given; a missing
// key reads as an empty string.
QString TokenOf(const QVariantMap& platformData) {
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const QString token = platformData.value(QString::fromLatin1(key)).toString();
    if (!token.isEmpty()) return token;
  }
  return {};
}

}  // namespace

QVariantMap StartupPlatformData() {
  QVariantMap data;
  const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
  const QByteArray x11 = qgetenv("DESKTOP_STARTUP_ID");
  if (!wayland.isEmpty()) data.insert(QStringLiteral("activation-token"), QString::fromUtf8(wayland));
  if (!x11.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(x11));
  return data;
}

void ReleaseInstanceName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) bus.unregisterService(QString::fromLatin1(kInstanceService));
}

void ReclaimInstanceName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Only a process that serves the object may take the name again (tests have none).
  if (!bus.isConnected() || !bus.objectRegisteredAt(QString::fromLatin1(kInstancePath))) return;
  bus.interface()->registerService(QString::fromLatin1(kInstanceService), QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement);
}

InstanceRole SingleInstance::Start(const std::string& folder, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return InstanceRole::Alone;
  const QString service = QString::fromLatin1(kInstanceService);
  const QString path = QString::fromLatin1(kInstancePath);
  // The object first, then the name: a later start that sees the name finds the object there.
  if (bus.registerObject(path, this, QDBusConnection::ExportAllSlots)) {
    // Without queueing, a name held by another process makes the request fail at once instead of
    // waiting its turn.
    const auto reply = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
      serving_ = true;
      return InstanceRole::First;
    }
    // Withdrawn, because ReclaimInstanceName takes a registered object as the sign that this
    // process serves.
    bus.unregisterObject(path);
  }

  QDBusMessage call;
  const QString interface = QStringLiteral("org.freedesktop.Application");
  if (folder.empty()) {
    call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Activate"));
    call << StartupPlatformData();
  } else {
    call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Open"));
    call << QStringList{QString::fromLatin1(FileUriFromLocalPath(folder))} << StartupPlatformData();
  }
  // Blocks the caller for at most timeoutMs. An error reply counts as Unanswered, just as a
  // timeout does.
  const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
  return answer.type() == QDBusMessage::ReplyMessage ? InstanceRole::HandedOver : InstanceRole::Unanswered;
}

void SingleInstance::Activate(const QVariantMap& platformData) {
  if (OnRequest) OnRequest({}, TokenOf(platformData));
}

void SingleInstance::Open(const QStringList& uris, const QVariantMap& platformData) {
  // The first local folder is taken, as on the command line; anything else only raises the window.
  std::string folder;
  // Each URI is parsed on its own, so an entry such as "--" cannot change how the next one is
  // read. Only an existing folder fills Folder; when there is none, OnRequest gets an empty
  // folder, as from Activate.
  for (const QString& uri : uris) {
    const StartupArguments parsed = ParseStartupArguments({uri.toStdString()}, "/");
    if (!parsed.Folder.empty()) {
      folder = parsed.Folder;
      break;
    }
  }
  if (OnRequest) OnRequest(folder, TokenOf(platformData));
}

void SingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData) {
  // No named actions are offered; a request for one still brings the window forward.
  if (OnRequest) OnRequest({}, TokenOf(platformData));
}

}  // namespace OstrelImport
