// Starts the real program on the test display (Xvfb under the test script), waits for its window
// to map, and saves a screenshot of it beside the build.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <cstdlib>

#include "settings/app_settings.h"
#include "window_test_support.h"

namespace {

QString RunTool(const QString& program, const QStringList& args) {
  QProcess tool;
  tool.start(program, args);
  if (!tool.waitForFinished(5000)) return {};
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// The id of a viewable top-level window with exactly this title, or 0 when there is none yet.
WId FindMappedWindow(const QString& title) {
  const QString tree = RunTool(QStringLiteral("xwininfo"), {"-root", "-tree"});
  QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"%1\"").arg(QRegularExpression::escape(title)));
  for (auto it = line.globalMatch(tree); it.hasNext();) {
    const QString id = it.next().captured(1);
    const QString info = RunTool(QStringLiteral("xwininfo"), {"-id", id});
    if (info.contains(QStringLiteral("IsViewable"))) return id.toULongLong(nullptr, 16);
  }
  return 0;
}

struct Program {
  QProcess process;
  Program() {
    process.setProgram(QStringLiteral(OSTREL_APP));
    // A window of the user's own on the session bus would take this start over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(2000);
  }
};

WId WaitForWindow(const QString& title, QProcess& process) {
  for (int i = 0; i < 300; ++i) {
    if (process.state() == QProcess::NotRunning) return 0;
    if (WId id = FindMappedWindow(title)) return id;
    QThread::msleep(100);
  }
  return 0;
}

}  // namespace

TEST(WindowStartup, RealProgramOpensItsWindowInRussianThenEnglish) {
  if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb")) {
    GTEST_SKIP() << "needs an X display (the test script runs ctest under xvfb-run)";
  }
  OstrelTest::FreshProfile profile;  // the program inherits the fresh folders
  {
    Program ostrel;
    const WId window = WaitForWindow(QStringLiteral("Ostrel — импорт фото и видео"), ostrel.process);
    ASSERT_NE(window, 0u) << "the Russian window never mapped";
    QThread::msleep(800);  // let it paint
    QCoreApplication::processEvents();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 1000);
    EXPECT_GE(shot.height(), 650);
    EXPECT_TRUE(shot.save(QStringLiteral(OSTREL_SCREENSHOT)));
    std::cerr << "screenshot: " << OSTREL_SCREENSHOT << "\n";
  }
  OstrelImport::SetAppLanguage("en-US");
  {
    Program ostrel;
    EXPECT_NE(WaitForWindow(QStringLiteral("Ostrel — photo and video import"), ostrel.process), 0u)
        << "the English window never mapped";
  }
}
