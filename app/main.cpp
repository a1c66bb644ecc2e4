// Ostrel's window application: `ostrel [FOLDER | file://URI]`, or --help, --version. Everything
// else it needs is in the settings. One window runs per user: a second start hands its folder
// to the running window and exits.
#include <malloc.h>
#include <cerrno>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QWindow>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/folder_parts.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/startup_arguments.h"
#include "photos/ui/preview_controller.h"
#include "settings/ui/localized_strings.h"

namespace {

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void PrintLine(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf(stream, "%s\n", bytes.constData());
}

QString Shown(const std::string& argument) { return QFile::decodeName(QByteArray::fromStdString(argument)); }

// A later start's folder becomes the source (unless an import runs or the window is busy, which
// AcceptBrowsedPath checks), and the window comes forward.
void TakeRequest(const std::string& folder, const QString& activationToken) {
  OstrelImport::App* app = OstrelImport::App::Current();
  OstrelImport::MainWindow* window = app ? app->Window() : nullptr;
  if (!window || window->Closing.load()) return;
  if (!folder.empty()) OstrelImport::AcceptBrowsedPath(*window, OstrelImport::BrowseTarget::Source, folder);
  // Wayland compositors let a window take the focus only with the token of the start that asks.
  if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
  const OstrelImport::StartupArguments startup =
      OstrelImport::ParseStartupArguments(std::vector<std::string>(argv + 1, argv + argc), WorkingFolder());
  if (startup.Version) {
    std::printf("ostrel %s\n", OSTREL_VERSION);
    return 0;
  }
  if (startup.Help || !startup.UnknownOption.empty()) {
    // Texts in the interface's language; no window, so no display is needed.
    QCoreApplication application(argc, argv);
    OstrelImport::ApplyLanguage();
    if (startup.Help) {
      PrintLine(stdout, OstrelImport::GetLocalizedString("StartupUsage"));
      return 0;
    }
    PrintLine(stderr, OstrelImport::FormatString1(OstrelImport::GetLocalizedString("StartupUnknownOption"),
                                                  Shown(startup.UnknownOption)));
    return 2;
  }

  // Picture buffers of megabytes come and go with every tile and preview, freed on other threads
  // than the ones that made them; mapped buffers go back to the system when freed instead of
  // staying behind in per-thread heaps.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  OstrelImport::ChooseMediaBackend();
  QApplication application(argc, argv);
  // The media backend prints its codec probing as plain debug output; standard error carries the
  // program's own fixed lines only (a QT_LOGGING_RULES setting still wins).
  QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
  QApplication::setApplicationName(QStringLiteral("Ostrel"));
  QApplication::setOrganizationName(QStringLiteral("Halvorn"));
  QApplication::setDesktopFileName(QStringLiteral("org.halvorn.Ostrel"));

  OstrelImport::ApplyLanguage();  // for the lines below; the App applies it again, after migrations
  for (const std::string& refused : startup.Refused) {
    PrintLine(stderr, OstrelImport::FormatString1(OstrelImport::GetLocalizedString("StartupNotAFolder"), Shown(refused)));
  }

  OstrelImport::SingleInstance instance;
  const OstrelImport::InstanceRole role = instance.Start(startup.Folder);
  if (role == OstrelImport::InstanceRole::HandedOver) return 0;
  if (role == OstrelImport::InstanceRole::Unanswered) {
    PrintLine(stderr, OstrelImport::GetLocalizedString("StartupNoAnswer"));
  }

  OstrelImport::ApplyDarkPalette(application);
  const QString icon = OstrelImport::FindWindowIcon();
  if (!icon.isEmpty()) QApplication::setWindowIcon(QIcon(icon));

  OstrelImport::App app;  // settings migrated and language applied before any text exists
  // Before the window exists, so its first scan reads the folder.
  OstrelImport::ChooseStartupSource(startup.Folder);
  instance.OnRequest = TakeRequest;
  app.OnLaunched();
  return QApplication::exec();
}
