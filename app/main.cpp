// Ostrel's window application. It takes no arguments; everything it needs is in the settings.
#include <QApplication>
#include <QIcon>

#include "app/app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));
  QApplication::setOrganizationName(QStringLiteral("Halvorn"));
  QApplication::setDesktopFileName(QStringLiteral("ostrel"));
  OstrelImport::ApplyDarkPalette(application);
  const QString icon = OstrelImport::FindWindowIcon();
  if (!icon.isEmpty()) QApplication::setWindowIcon(QIcon(icon));

  OstrelImport::App app;  // settings migrated and language applied before any text exists
  app.OnLaunched();
  return QApplication::exec();
}
