// The notification after a long import, against a small notification service of the test's own
// on a private session bus (a dbus-daemon started here), through the real window and import.
#include <signal.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>
#include <sys/stat.h>

#include <QUrl>
#include <cstdio>
#include <filesystem>

#include "common/ui/localized_strings.h"
#include "import/ui/desktop_notification.h"
#include "import/ui/open_folder.h"
#include "import_window_fixture.h"

using namespace OstrelImport;
using OstrelTest::DialogAnswers;
using OstrelTest::RandomBytes;
using OstrelTest::WaitFor;

namespace {

// org.freedesktop.Notifications as a desktop provides it, remembering what it was asked to show.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<std::pair<QString, QString>> Shown;
  std::vector<QStringList> Actions;  // of each shown notification

 public slots:
  uint Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    Shown.emplace_back(summary, body);
    Actions.push_back(actions);
    return static_cast<uint>(Shown.size()) + 100;  // ids need not count from 1
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// org.freedesktop.FileManager1 as a file manager provides it.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  std::vector<QStringList> Shown;

 public slots:
  void ShowFolders(const QStringList& uris, const QString& /*startupId*/) { Shown.push_back(uris); }
  void ShowItems(const QStringList& /*uris*/, const QString& /*startupId*/) {}
};

// A session bus of the test's own; the process's default session connection uses it.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = QString::fromUtf8(line).trimmed();
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    if (!address_.isEmpty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const QString& Address() const { return address_; }

 private:
  QString address_;
  int pid_ = 0;
};

class ImportNotification : public OstrelTest::ImportWindowTest {
 public:
  static void SetUpTestSuite() { bus_ = new PrivateSessionBus; }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    delete bus_;
  }

  void SetUp() override {
    ImportWindowTest::SetUp();
    ASSERT_FALSE(bus_->Address().isEmpty()) << "no dbus-daemon";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    Put("DCIM/A.NEF", RandomBytes(100 * 1024, 1), 1709805602);
    Put("DCIM/B.JPG", RandomBytes(100 * 1024, 2), 1709805601);
  }

  // The service starts answering to its well-known name.
  void StartService() {
    QDBusConnection service =
        QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("fake-notifications"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake_,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  void StartFileManager() {
    QDBusConnection service =
        QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &files_,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  }
  void StopFileManager() {
    QDBusConnection service(QStringLiteral("fake-file-manager"));
    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  }
  // What the desktop sends when the user clicks a notification's action.
  void ClickAction(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    QDBusConnection(QStringLiteral("fake-notifications")).send(signal);
  }

  void StopService() {
    QDBusConnection service(QStringLiteral("fake-notifications"));
    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  // Everything the program sent before this has arrived once this marker has: one connection's
  // messages are delivered in order.
  void WaitForEverythingSent() {
    const size_t before = fake_.Shown.size();
    QDBusMessage marker = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    marker << QString() << 0u << QString() << QStringLiteral("marker") << QString()
           << QStringList() << QVariantMap() << 0;
    QDBusConnection::sessionBus().send(marker);
    ASSERT_TRUE(WaitFor([&] {
      return fake_.Shown.size() > before && fake_.Shown.back().first == QStringLiteral("marker");
    }));
    fake_.Shown.pop_back();
  }

  // The run waits at the gate, so the test can move the focus while it goes on.
  void HoldRunAt(const OstrelTest::Gate& gate) {
    auto real = Controller()->Seams.Run;
    Controller()->Seams.Run = [real, waiter = gate.Waiter()](
                                  RecordStore& store, const ImportJob& job,
                                  std::atomic<bool>& cancel, const ProgressCallback& p,
                                  const ByteCountCallback& b, const CheckingCallback& c) {
      waiter.wait();
      return real(store, job, cancel, p, b, c);
    };
  }

  // Another window of the desktop takes the focus.
  void ActivateAnotherWindow() {
    other_.setWindowTitle(QStringLiteral("another program"));
    other_.show();
    other_.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other_; }));
  }

  static PrivateSessionBus* bus_;
  FakeNotifications fake_;
  FakeFileManager files_;
  QWidget other_;
};

PrivateSessionBus* ImportNotification::bus_ = nullptr;

}  // namespace

TEST_F(ImportNotification, ALongImportEndingInAnInactiveWindowIsAnnounced) {
  StartService();
  Open();
  Controller()->Seams.NotifyAfterMs = 0;  // every import counts as long here
  OstrelTest::Gate gate;
  HoldRunAt(gate);
  DialogAnswers answers([](QDialog*) { return true; });
  emit Window()->importRequested();
  WaitPlanned();  // the run has started
  // The photographer turns to another program while the import runs.
  ActivateAnotherWindow();
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return !fake_.Shown.empty(); }));
  WaitForEverythingSent();
  ASSERT_EQ(fake_.Shown.size(), 1u);
  EXPECT_EQ(fake_.Shown[0].first, GetLocalizedString("ImportNotificationDone"));
  EXPECT_EQ(fake_.Shown[0].second,
            FormatString3(GetLocalizedString("ImportSummaryMessage"), "2", "0", "0"));
  StopService();
}

TEST_F(ImportNotification, AShortImportOrAnActiveWindowIsNotAnnounced) {
  StartService();
  Open();
  DialogAnswers answers([](QDialog*) { return true; });
  // Inactive, but shorter than the threshold.
  Controller()->Seams.NotifyAfterMs = 3600 * 1000;
  {
    OstrelTest::Gate gate;
    HoldRunAt(gate);
    emit Window()->importRequested();
    WaitPlanned();  // the run has started
    ActivateAnotherWindow();
    gate.Open();
    ASSERT_TRUE(WaitIdle());
  }
  WaitForEverythingSent();
  EXPECT_TRUE(fake_.Shown.empty()) << "a short import";
  // Long, but the photographer is looking at the window.
  Window()->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return Window()->isActiveWindow(); }));
  Controller()->Seams.NotifyAfterMs = 0;
  emit Window()->importRequested();
  WaitPlanned();  // the run has started
  ASSERT_TRUE(WaitIdle());
  WaitForEverythingSent();
  EXPECT_TRUE(fake_.Shown.empty()) << "an active window";
  EXPECT_EQ(OstrelTest::Databases::Jobs().size(), 2u);
  StopService();
}

TEST_F(ImportNotification, WithoutANotificationServiceTheImportEndsAsUsual) {
  Open();
  Controller()->Seams.NotifyAfterMs = 0;
  ActivateAnotherWindow();
  DialogAnswers answers([](QDialog*) { return true; });
  emit Window()->importRequested();
  WaitPlanned();  // the run has started
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(answers.All().empty());
  EXPECT_EQ(OstrelTest::ListNames(dest_), (std::vector<std::string>{"A.NEF", "B.JPG"}));
  EXPECT_EQ(rescans_, 1);
}

// "Open folder" asks the file manager over the bus for the folder's exact URI; with no file
// manager on the bus, xdg-open is started with it instead.
TEST_F(ImportNotification, OpenFolderAsksTheFileManagerElseXdgOpen) {
  const std::string folder = dest_ + "/a b \xd0\xb6";  // a space and a Cyrillic letter
  OstrelTest::MakeDirs(folder);
  const QString uri = QString::fromLatin1("file://" + QUrl::toPercentEncoding(QString::fromStdString(folder), "/"));
  EXPECT_FALSE(OpenFolderInFileManager(dest_ + "/missing"));

  StartFileManager();
  ASSERT_TRUE(OpenFolderInFileManager(folder));
  ASSERT_TRUE(WaitFor([&] { return !files_.Shown.empty(); }));
  EXPECT_EQ(files_.Shown[0], QStringList{uri});
  StopFileManager();

  // A stand-in for xdg-open that writes down what it was given.
  const std::string opener = dir_ / "opener.sh";
  const std::string record = dir_ / "opened.txt";
  OstrelTest::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + ".tmp' && mv '" + record +
                                    ".tmp' '" + record + "'\n");
  ::chmod(opener.c_str(), 0755);
  const std::string saved = FolderOpenerProgram();
  FolderOpenerProgram() = opener;
  ASSERT_TRUE(OpenFolderInFileManager(folder));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(OstrelTest::ReadFile(record), uri.toStdString());
  FolderOpenerProgram() = saved;
  EXPECT_EQ(files_.Shown.size(), 1u);
}

// The notification after an import offers "Open folder"; choosing it shows the destination.
TEST_F(ImportNotification, TheNotificationsActionOpensTheDestination) {
  StartService();
  StartFileManager();
  Open();
  Controller()->Seams.NotifyAfterMs = 0;
  OstrelTest::Gate gate;
  HoldRunAt(gate);
  DialogAnswers answers([](QDialog*) { return true; });
  emit Window()->importRequested();
  WaitPlanned();  // the run has started
  ActivateAnotherWindow();
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return !fake_.Shown.empty(); }));
  ASSERT_EQ(fake_.Actions[0].size(), 4);
  EXPECT_EQ(fake_.Actions[0][2], QStringLiteral("open-folder"));
  EXPECT_EQ(fake_.Actions[0][3], GetLocalizedString("ImportNotificationOpenFolder"));

  // Another program's notification with the same action is not ours to act on, and another
  // program cannot click ours.
  ClickAction(5, QStringLiteral("open-folder"));
  {
    QDBusConnection stranger = QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("stranger"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << 101u << QStringLiteral("open-folder");
    stranger.send(forged);
    // Nothing answers "not handled", so the check is a bounded wait.
    EXPECT_FALSE(WaitFor([&] { return !files_.Shown.empty(); }, 500)) << "a forged click";
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
  ClickAction(101, QStringLiteral("open-folder"));
  ASSERT_TRUE(WaitFor([&] { return !files_.Shown.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(files_.Shown.size(), 1u);
  EXPECT_EQ(files_.Shown[0], QStringList{QString::fromStdString("file://" + dest_)});
  StopFileManager();
  StopService();
}

#include "desktop_notification_test.moc"
