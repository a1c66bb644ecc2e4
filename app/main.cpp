// Ostrel's window application. It takes no arguments; everything it needs is in the settings.
#include <malloc.h>

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>

#include "app/app.h"
#include "photos/ui/preview_controller.h"
#include "settings/ui/worker_pools.h"

int main(int argc, char** argv) {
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
  QApplication::setDesktopFileName(QStringLiteral("ostrel"));
  OstrelImport::ApplyDarkPalette(application);
  const QString icon = OstrelImport::FindWindowIcon();
  if (!icon.isEmpty()) QApplication::setWindowIcon(QIcon(icon));

  OstrelImport::App app;  // settings migrated and language applied before any text exists
  app.OnLaunched();
  const int status = QApplication::exec();
  // What the window left running (a scan, a journal completion) ends before the program does.
  OstrelImport::DrainWorkerPools();
  return status;
}
