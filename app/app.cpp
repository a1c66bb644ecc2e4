/*
 * Keeps the application's lifetime and look. App registers itself in g_app, through which
 * Current() finds it, and owns the main window in window_. A language change goes through
 * RelaunchForLanguage, which tries a new process and otherwise builds a second window before
 * closing the first; Relaunching is set meanwhile, and the closing window reads it. The free
 * functions prepare the language, the colours and the icon without touching App's state.
 */
#include "app/app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QProcess>
#include <QStyleFactory>

#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/window_parts.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"

#ifndef OSTREL_INSTALLED_ICON
#define OSTREL_INSTALLED_ICON ""
#endif

namespace OstrelImport {
namespace {
App* g_app = nullptr;
}  // namespace

App::App() {
  g_app = this;
  ApplyStartupLanguage();
}

App::~App() {
  // The window goes first, while g_app still points here, so whatever its teardown asks of
  // Current() meets a live object.
  window_.reset();
  StopPortableCacheMaintenance();  // the last window may not have closed normally
  if (g_app == this) g_app = nullptr;
}

App* App::Current() { return g_app; }

void App::OnLaunched() {
  ApplyStartupLanguage();
  CreateMainWindow();
}

void App::CreateMainWindow() {
  auto window = std::make_unique<MainWindow>(this);
  // The parts are put together before the window becomes the current one and is shown; show() then
  // queues its first load.
  ComposeWindowParts(*window);
  window_ = std::move(window);
  window_->show();
  window_->activateWindow();
}

void App::RelaunchForLanguage() {
  // Stays set once a new process has started and is cleared only after the in-process rebuild, so
  // a second request in between does nothing.
  if (Relaunching) return;
  Relaunching = true;
  if (AllowProcessRestart) {
    // The new process reads the stored language; this one only has to go away quietly.
    const QString program = QCoreApplication::applicationFilePath();
    ReleaseInstanceName();  // the new process is to be the running window, not hand over to this one
    if (!program.isEmpty() && QProcess::startDetached(program, {}, QDir::currentPath())) {
      QCoreApplication::quit();
      return;
    }
    // No process was started: this one remains the running instance and takes its name back.
    ReclaimInstanceName();
  }
  ApplyStartupLanguage();
  // Moved aside rather than overwritten, which would destroy the old window at once. It closes
  // only after the new one is shown, because Qt by default quits when the last visible window
  // closes.
  std::unique_ptr<MainWindow> old = std::move(window_);
  CreateMainWindow();
  if (old) {
    old->close();  // its OnClosed sees Relaunching and skips the shutdown work
    // The unique_ptr gives up ownership, so the event loop alone deletes the window, after any of
    // its handlers still on the stack have returned.
    old.release()->deleteLater();
  }
  Relaunching = false;
}

void ApplyStartupLanguage() {
  MigrateSettings();
  ApplyLanguage();
}

void ApplyDarkPalette(QApplication& application) {
  application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QColor window(0x20, 0x20, 0x20);
  const QColor bar(0x25, 0x25, 0x25);
  const QColor hover(0x37, 0x37, 0x37);
  const QColor pressed(0x46, 0x46, 0x46);
  const QColor text(0xF0, 0xF0, 0xF0);
  const QColor dim(0x8A, 0x8A, 0x8A);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, bar);
  p.setColor(QPalette::AlternateBase, hover);
  p.setColor(QPalette::ToolTipBase, hover);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, hover);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xE8, 0x11, 0x23));
  p.setColor(QPalette::Light, pressed);
  p.setColor(QPalette::Midlight, pressed);
  p.setColor(QPalette::Mid, bar);
  p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x00, 0x63, 0xB1));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x4C, 0xA3, 0xF0));
  // setColor without a group writes every colour group, so the disabled colours must follow the
  // general ones.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, dim);
  }
  p.setColor(QPalette::Disabled, QPalette::Button, bar);
  application.setPalette(p);
  // Rules match widgets by object name or dynamic property; renaming either in the window code
  // drops its styling without an error.
  application.setStyleSheet(QStringLiteral(
      "QToolButton[sectionHeader=\"true\"] { border: none; padding: 6px 4px; font-weight: 600;"
      "  text-align: left; background: #252525; }"
      "QToolButton[sectionHeader=\"true\"]:hover { background: #373737; }"
      "QToolButton[sectionHeader=\"true\"]:pressed { background: #464646; }"
      "QToolButton[sectionHeader=\"true\"]:focus { background: #373737; color: #FFFFFF; }"
      "QSplitterHandle:focus { background: #0063B1; }"
      "QLabel[grip=\"true\"] { color: #8A8A8A; background: #252525; font-size: 16px; }"
      "QLabel[grip=\"true\"]:hover { color: #F0F0F0; }"
      "QFrame[section=\"true\"] { background: #202020; }"
      "QFrame[section=\"true\"][dragging=\"true\"] { background: #2B2B2B;"
      "  border: 1px solid #464646; }"
      "QLabel#LowSpaceWarning { color: #E81123; font-weight: 600; }"
      "QLabel#DestinationFreeSpaceText { color: #BDBDBD; }"
      "QWidget#TopBar { background: #252525; }"
      "QToolButton#ViewModeGrid:checked, QToolButton#ViewModePreview:checked,"
      "  QToolButton#SortOrderToggle:checked { background: #464646; }"
      "QPushButton#ImportButton { background: #404040; color: #8C8C8C; font-weight: 600;"
      "  padding: 5px 18px; border-radius: 3px; }"));
}

QString FindWindowIcon() {
  const QString relative = QStringLiteral("assets/AppIcon.png");
  QStringList candidates{QDir::current().filePath(relative)};
  const QString programFolder = QCoreApplication::applicationDirPath();
  if (!programFolder.isEmpty()) candidates << QDir(programFolder).filePath(relative);
  const QString installed = QString::fromUtf8(OSTREL_INSTALLED_ICON);
  if (!installed.isEmpty()) candidates << installed;
  for (const QString& path : candidates) {
    // The first hit wins, and a directory of that name does not count.
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace OstrelImport
