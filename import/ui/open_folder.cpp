/*
 * Opens a folder by asking the desktop's file manager over the session bus, and starts an opener
 * program when the bus or the service is not there or the call fails. The bus call is
 * asynchronous, so its fallback runs from the watcher after the function has returned.
 */
#include "import/ui/open_folder.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStringList>

#include "platform/file_uri.h"

namespace OstrelImport {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

void StartOpener(const QString& uri) {
  QProcess::startDetached(QString::fromStdString(FolderOpenerProgram()), {uri});
}

// Served now, or startable by the bus on the first call.
bool FileManagerAvailable(QDBusConnection& bus) {
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  if (names->isServiceRegistered(kFileManagerService).value()) return true;
  // A service that is not running yet is not registered, but the bus can start it if it is listed
  // here.
  const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
  return activatable.isValid() && activatable.value().contains(kFileManagerService);
}

}  // namespace

// Returns a reference to the one stored name, so an assignment changes every later start.
std::string& FolderOpenerProgram() {
  static std::string program = "xdg-open";
  return program;
}

bool OpenFolderInFileManager(const std::string& folder) {
  struct stat st {};
  // Relative paths and plain files are refused; stat follows links, so a link to a folder is
  // accepted.
  if (folder.empty() || folder[0] != '/' || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const QString uri = QString::fromLatin1(FileUriFromLocalPath(folder));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !FileManagerAvailable(bus)) {
    StartOpener(uri);
    return true;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                     kFileManagerService, QStringLiteral("ShowFolders"));
  call << QStringList{uri} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
  // The watcher has no parent and must delete itself. The URI is captured by value because this
  // call is over by then. Running past the 10000 ms limit counts as an error and also starts the
  // opener.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [uri](QDBusPendingCallWatcher* done) {
    if (done->isError()) StartOpener(uri);
    done->deleteLater();
  });
  return true;
}

}  // namespace OstrelImport
