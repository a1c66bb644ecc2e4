#pragma once
// The application object: owns the one main window, applies the interface language at start-up
// and rebuilds the window when the language changes.
#include <QString>
#include <functional>
#include <memory>

class QApplication;

namespace OstrelImport {

class MainWindow;

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The process-wide application object (null before construction and after destruction).
  static App* Current();

  // Set while a language change rebuilds the window: the old window's handlers and its
  // shutdown steps stand still.
  bool Relaunching = false;
  // A language change first tries a fresh process; tests turn that off to stay in-process.
  bool AllowProcessRestart = true;

  MainWindow* Window() const { return window_.get(); }

  // Launch: the language once more, then the main window.
  void OnLaunched();
  // Builds a main window, makes it the current one and shows it.
  void CreateMainWindow();
  // Rebuilds the interface in the stored language: a new process when possible, otherwise a new
  // window in this process. Does nothing while a relaunch is under way.
  void RelaunchForLanguage();

 private:
  std::unique_ptr<MainWindow> window_;
};

// Settings migrations, then the stored interface language. Runs before any text is shown.
void ApplyStartupLanguage();

// The dark look of the whole application.
void ApplyDarkPalette(QApplication& application);

// The window icon file, searched in order: assets/AppIcon.png in the current directory, beside
// the program, then the installed icon; empty when none exists.
QString FindWindowIcon();

}  // namespace OstrelImport
