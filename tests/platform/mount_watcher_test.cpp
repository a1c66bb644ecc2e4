// The mount watcher with real mounts: a tmpfs mounted and unmounted is told within two seconds,
// nothing is told while the table stays as it is, and the watcher stops at once when destroyed.
#include "platform/mount_watcher.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;

namespace {

// Counts calls and lets the test wait for the next one.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool WaitBeyond(int seen, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count > seen; });
  }
  int Now() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
};

std::string MountTable() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MountWatcher, TellsOfAMountAndAnUnmount) {
  Calls calls;
  MountWatcher watcher([&calls] { calls.Add(); });
  ASSERT_TRUE(watcher.Ok());
  // Nothing is told while the table stays as it is. Other tests mount and unmount beside this
  // one, so the quiet is only asserted when the table was indeed the same before and after.
  const std::string before = MountTable();
  const bool told = calls.WaitBeyond(0, std::chrono::milliseconds(200));
  if (MountTable() == before) {
    EXPECT_FALSE(told);
  }

  OstrelTest::TempDir dir;
  int seen = calls.Now();
  {
    OstrelTest::ScratchTmpfs mounted(dir / "card", 1 << 20);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    EXPECT_TRUE(calls.WaitBeyond(seen, std::chrono::seconds(2)));
    seen = calls.Now();
  }
  EXPECT_TRUE(calls.WaitBeyond(seen, std::chrono::seconds(2)));
}

TEST(MountWatcher, StopsAtOnceAndSaysWhenItCannotWatch) {
  const auto start = std::chrono::steady_clock::now();
  { MountWatcher watcher([] {}); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  MountWatcher nothing([] {}, "/nonexistent/mountinfo");
  EXPECT_FALSE(nothing.Ok());
}

}  // namespace
