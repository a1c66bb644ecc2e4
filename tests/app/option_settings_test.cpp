// A click on an option check box stores that one choice: one rewrite of the settings file, not
// one per option (each rewrite syncs the file and its folder on the UI thread).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "settings/app_settings.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;

namespace {

// Counts the store's rewrites: each writes a fresh temporary file ("<prefix>XXXXXX") that is then
// renamed over the store. (Created files have unique names, so the kernel never merges their
// events the way it may merge repeated ones.)
class ReplaceCounter {
 public:
  ReplaceCounter(const std::string& folder, std::string prefix) : prefix_(std::move(prefix)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0);
  }
  ~ReplaceCounter() { ::close(fd_); }
  ReplaceCounter(const ReplaceCounter&) = delete;
  ReplaceCounter& operator=(const ReplaceCounter&) = delete;

  // Replacements since the last call.
  int Take() {
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).starts_with(prefix_)) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_ = -1;
  std::string prefix_;
};

TEST(OptionSettings, OneClickIsOneWriteOfThatOption) {
  FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  QCoreApplication::processEvents();
  const std::string file = profile.SettingsFile();
  ReplaceCounter writes(file.substr(0, file.rfind('/')), ".settings.json.");
  writes.Take();

  struct Case {
    QCheckBox* box;
    bool (*stored)();
  } cases[] = {
      {w->Controls().BackupEnabledCheckBox, GetBackupEnabled},   {w->Controls().DeleteAfterCopyCheckBox, GetDeleteAfterCopy},
      {w->Controls().ClearCardCheckBox, GetClearCard},           {w->Controls().EjectCardCheckBox, GetEjectCard},
      {w->Controls().CloseAfterTransferCheckBox, GetCloseAfterTransfer},
      {w->Controls().FilterRawCheckBox, GetFilterRaw},           {w->Controls().FilterJpegCheckBox, GetFilterJpeg},
      {w->Controls().FilterVideoCheckBox, GetFilterVideo},       {w->Controls().ExcludeDuplicatesCheckBox, GetExcludeDuplicates},
      {w->Controls().GroupSimilarCheckBox, GetGroupSimilar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    for (int click = 0; click < 2; ++click) {
      c.box->click();
      QCoreApplication::processEvents();
      EXPECT_EQ(c.stored(), c.box->isChecked());
      EXPECT_EQ(writes.Take(), 1);
    }
  }
}

}  // namespace
