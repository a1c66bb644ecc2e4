/*
 * Exercises the file-transfer functions on real files: copying with progress and cancellation,
 * clearing leftovers, checking a copy by size and hash, comparing a source with a file already in
 * place, and reading disk space. A typical test builds a small tree in its own temporary
 * directory, makes the calls, then checks both the returned outcome and the names left in the
 * target folder, because a copy that fails must leave nothing there. Harsher conditions come from
 * a forked child killed in mid-copy, an unprivileged user, a tiny tmpfs and a scratch exFAT mount.
 * Tests that need a mount are skipped when it cannot be set up.
 */
#include "import/file_transfer.h"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/hashing.h"
#include "platform/errors.h"
#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::CopyItem;
using OstrelTest::ListNames;
using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr size_t kMiB = 1024 * 1024;

// Uses lstat, so a symbolic link is described as itself and not as its target. A failure is
// recorded without stopping the test, and the caller then gets a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Captures size and modification time as they are on disk now, the way a scan would. The item does
// not follow later changes to the file, and the consistency test depends on that.
CopyItem ItemFor(const std::string& path) {
  const struct stat info = StatOf(path);
  // Without a slash this is npos, and npos + 1 wraps to 0, so the whole path would become the
  // name.
  const size_t slash = path.find_last_of('/');
  return CopyItem{path, path.substr(slash + 1), static_cast<uint64_t>(info.st_size),
                  FileTicksOfStat(info)};
}

// Starts a child that copies source to target and stops for good inside the progress callback
// after the first chunk; once the parent knows the copy is mid-file it kills the child.
void KillCopyMidFile(const std::string& source, const std::string& target) {
  int ready[2];
  // A fatal assertion returns from this helper only; the calling test carries on after it.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must end here, by signal or by _exit. If it returned, a second process would run the
  // rest of the test on the same files.
  if (pid == 0) {
    ::close(ready[0]);
    CopyFileWithProgress(source, target, nullptr, [&](uint64_t done, uint64_t) {
      // The report with done == 0 comes before any data is copied, so it is let through. The first
      // nonzero one proves that the copy is under way.
      if (done == 0) return;
      (void)!::write(ready[1], "x", 1);
      // pause() returns when a signal handler has run, hence the loop; only the parent's SIGKILL
      // is meant to end it.
      for (;;) ::pause();
    });
    ::_exit(3);  // reaching here means the copy never paused mid-file
  }
  ::close(ready[1]);
  char signal = 0;
  // Blocks until the child's byte arrives, or returns 0 at end of file if the child ended without
  // writing. End of file can only be seen because the parent has already closed its own write end.
  const ssize_t got = ::read(ready[0], &signal, 1);
  ::close(ready[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Asserted only after the kill and the waitpid, since returning earlier would leave a paused
  // child behind.
  ASSERT_EQ(got, 1) << "the child finished or failed before reaching the middle of the file";
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(CopyFileWithProgress, CopiesBytesModeTimeAndReportsProgress) {
  TempDir dir;
  // The extra 17 bytes make the length uneven, so the last chunk is a partial one.
  const std::string bytes = OstrelTest::RandomBytes(3 * kMiB + 17, 1);
  WriteFile(dir / "card/DSC_0001.NEF", bytes);
  ::chmod((dir / "card/DSC_0001.NEF").c_str(), 0640);
  // The nanoseconds use all nine digits, so a time rounded to microseconds (123456000) or to 100
  // ns steps (123456700) would fail the check below.
  OstrelTest::SetMtime(dir / "card/DSC_0001.NEF", 1600000000, 123456789);
  MakeDirs(dir / "dest");

  std::vector<std::pair<uint64_t, uint64_t>> reports;
  const TransferOutcome out =
      CopyFileWithProgress(dir / "card/DSC_0001.NEF", dir / "dest/DSC_0001.NEF", nullptr,
                           [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
  ASSERT_EQ(out.Result, TransferDone);
  EXPECT_EQ(out.Error, 0u);
  EXPECT_EQ(ReadFile(dir / "dest/DSC_0001.NEF"), bytes);
  EXPECT_EQ(out.SourceSha256, Sha256OfFile(dir / "card/DSC_0001.NEF"));
  const struct stat copy = StatOf(dir / "dest/DSC_0001.NEF");
  // The mask drops the file type but keeps the set-id and sticky bits, so an unwanted one would
  // show up too.
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  EXPECT_EQ(copy.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(ListNames(dir / "dest"), std::vector<std::string>{"DSC_0001.NEF"});  // no temporary

  // With chunks of at most 1 MiB, 3 MiB + 17 bytes give the opening report at 0, three full chunks
  // and one of 17 bytes: at least five. Smaller chunks only add to that.
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(reports.front(), std::make_pair(uint64_t{0}, uint64_t{bytes.size()}));
  EXPECT_EQ(reports.back(), std::make_pair(uint64_t{bytes.size()}, uint64_t{bytes.size()}));
  // Pairs compare by done first and then by total, so sorted means that progress never runs
  // backwards; repeated values are allowed.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST(CopyFileWithProgress, EmptyFileAndSetIdBitsDropped) {
  TempDir dir;
  WriteFile(dir / "empty.jpg", "");
  ::chmod((dir / "empty.jpg").c_str(), 04755);
  // An empty callback and a null cancel flag are both valid arguments; the copy has to work
  // without either.
  const TransferOutcome out = CopyFileWithProgress(dir / "empty.jpg", dir / "copy.jpg", nullptr, {});
  ASSERT_EQ(out.Result, TransferDone);
  // A source without any bytes still gets a real digest, the SHA-256 of no input.
  EXPECT_EQ(out.SourceSha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 04755 becomes 0755: the set-user-ID bit is dropped and the ordinary permission bits are kept.
  EXPECT_EQ(StatOf(dir / "copy.jpg").st_mode & 07777, 0755u);
}

TEST(CopyFileWithProgress, NeverReplacesAnExistingName) {
  TempDir dir;
  WriteFile(dir / "src.jpg", "new bytes");
  WriteFile(dir / "dest/taken.jpg", "old bytes");
  // The link points to a file that does not exist. A check that follows links would take the name
  // for free, and a plain create would then make elsewhere.jpg through it.
  ASSERT_EQ(::symlink((dir / "dest/elsewhere.jpg").c_str(), (dir / "dest/dangling.jpg").c_str()), 0);
  bool progressed = false;
  for (const char* name : {"taken.jpg", "dangling.jpg"}) {
    const TransferOutcome out = CopyFileWithProgress(dir / "src.jpg", dir / "dest" + "/" + name, nullptr,
                                                     [&](uint64_t, uint64_t) { progressed = true; });
    EXPECT_EQ(out.Result, TransferExists) << name;
    EXPECT_EQ(out.Error, kErrorFileExists) << name;
  }
  // Not even the opening report at 0 is sent, so a taken name has to be noticed before copying
  // begins.
  EXPECT_FALSE(progressed);
  EXPECT_EQ(ReadFile(dir / "dest/taken.jpg"), "old bytes");
  EXPECT_FALSE(PathExists(dir / "dest/elsewhere.jpg"));  // the link was not written through
  EXPECT_EQ(ListNames(dir / "dest"), (std::vector<std::string>{"dangling.jpg", "taken.jpg"}));
}

TEST(CopyFileWithProgress, BadSourcesAndTargetsFailWithoutCreatingAnything) {
  TempDir dir;
  WriteFile(dir / "real.jpg", "bytes");
  MakeDirs(dir / "folder.jpg");
  ASSERT_EQ(::symlink((dir / "real.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  MakeDirs(dir / "dest");
  struct Case {
    std::string source;
    std::string target;
    uint32_t error;  // 0: any error
  };
  // The first three rows have a bad source and the next two a bad target: a parent folder that is
  // absent, and a path that ends in a slash and so names no file. The last row has no source path.
  const Case cases[] = {
      {dir / "missing.jpg", dir / "dest/a.jpg", kErrorNotFound},
      {dir / "folder.jpg", dir / "dest/a.jpg", 0},
      {dir / "link.jpg", dir / "dest/a.jpg", 0},                   // links are not copied
      {dir / "real.jpg", dir / "no-such-folder/a.jpg", kErrorNotFound},
      {dir / "real.jpg", dir / "dest/", kErrorInvalidParameter},
      {"", dir / "dest/a.jpg", kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    const TransferOutcome out = CopyFileWithProgress(c.source, c.target, nullptr, {});
    EXPECT_EQ(out.Result, TransferFailed) << c.source << " -> " << c.target;
    EXPECT_NE(out.Error, 0u);
    // Rows with 0 only need some nonzero error, which the line above has checked.
    if (c.error != 0) {
      EXPECT_EQ(out.Error, c.error) << c.source << " -> " << c.target;
    }
  }
  EXPECT_TRUE(ListNames(dir / "dest").empty());
  // The copy does not create a parent folder for its target.
  EXPECT_FALSE(PathExists(dir / "no-such-folder"));
}

TEST(CopyFileWithProgress, CancelMidFileLeavesNothing) {
  TempDir dir;
  WriteFile(dir / "big.mov", OstrelTest::RandomBytes(5 * kMiB, 2));
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  const TransferOutcome out = CopyFileWithProgress(dir / "big.mov", dir / "dest/big.mov", &cancel,
                                                   [&](uint64_t done, uint64_t) {
                                                     // Raised from inside the callback at 2 of 5 MiB, so
                                                     // the copy has to look at the flag between chunks
                                                     // and not just at the start.
                                                     if (done >= 2 * kMiB) cancel = true;
                                                   });
  EXPECT_EQ(out.Result, TransferCancelled);
  EXPECT_EQ(out.Error, kErrorOperationAborted);
  EXPECT_TRUE(ListNames(dir / "dest").empty());
}

TEST(CopyFileWithProgress, CancelledBeforeStartWinsOverOtherFailures) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "bytes");
  std::atomic<bool> cancel{true};
  int reports = 0;
  TransferOutcome out = CopyFileWithProgress(dir / "a.jpg", dir / "b.jpg", &cancel,
                                             [&](uint64_t, uint64_t) { ++reports; });
  EXPECT_EQ(out.Result, TransferCancelled);
  // Exactly one report is expected even though the flag was up before the call.
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(PathExists(dir / "b.jpg"));
  // The source does not exist either, but cancellation is what gets reported, so a caller that is
  // stopping does not see a false file error.
  out = CopyFileWithProgress(dir / "missing.jpg", dir / "c.jpg", &cancel, {});
  EXPECT_EQ(out.Result, TransferCancelled);
  EXPECT_EQ(out.Error, kErrorOperationAborted);
}

TEST(CopyFileWithProgress, PermissionFailuresAsUnprivilegedUser) {
  TempDir dir;
  WriteFile(dir / "private.jpg", "secret");
  ::chmod((dir / "private.jpg").c_str(), 0600);
  WriteFile(dir / "public.jpg", "open");
  ::chmod((dir / "public.jpg").c_str(), 0644);
  MakeDirs(dir / "closed");
  ::chmod((dir / "closed").c_str(), 0755);  // root's, not writable by others
  MakeDirs(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  // The lambda answers by return value: 1, 2 or 3 tells which copy went wrong and 0 means that the
  // three behaved. -1 is kept for a failed switch of user, so the two kinds of failure stay apart.
  const int code = OstrelTest::RunAsNobody([&] {
    const TransferOutcome unreadable = CopyFileWithProgress(dir / "private.jpg", dir / "open/a.jpg", nullptr, {});
    const TransferOutcome unwritable = CopyFileWithProgress(dir / "public.jpg", dir / "closed/a.jpg", nullptr, {});
    const TransferOutcome fine = CopyFileWithProgress(dir / "public.jpg", dir / "open/b.jpg", nullptr, {});
    if (unreadable.Result != TransferFailed || unreadable.Error != kErrorAccessDenied) return 1;
    if (unwritable.Result != TransferFailed || unwritable.Error != kErrorAccessDenied) return 2;
    if (fine.Result != TransferDone) return 3;
    return 0;
  });
  ASSERT_NE(code, -1) << "could not switch to uid 65534";
  EXPECT_EQ(code, 0);
  // The unreadable source was aimed at this writable folder, so a stray a.jpg or temporary would
  // show here.
  EXPECT_EQ(ListNames(dir / "open"), std::vector<std::string>{"b.jpg"});
  EXPECT_TRUE(ListNames(dir / "closed").empty());
}

TEST(CopyFileWithProgress, FullDiskFailsWith112AndLeavesNoFile) {
  TempDir dir;
  // The disk holds 1 MiB and the first source is twice that. Both sources lie outside the mount,
  // so only the copies use its space.
  OstrelTest::ScratchTmpfs disk(dir / "small", kMiB);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  WriteFile(dir / "big.mov", OstrelTest::RandomBytes(2 * kMiB, 3));
  WriteFile(dir / "small.jpg", OstrelTest::RandomBytes(100 * 1024, 4));
  const TransferOutcome out = CopyFileWithProgress(dir / "big.mov", dir / "small/big.mov", nullptr, {});
  EXPECT_EQ(out.Result, TransferFailed);
  EXPECT_EQ(out.Error, kErrorDiskFull);
  EXPECT_TRUE(ListNames(dir / "small").empty());
  // The space of the failed copy is given back: a file that fits still goes in.
  EXPECT_EQ(CopyFileWithProgress(dir / "small.jpg", dir / "small/small.jpg", nullptr, {}).Result,
            TransferDone);
}

TEST(CopyFileWithProgress, KilledMidFileLeavesNoFileUnderTheFinalName) {
  TempDir dir;
  // Large enough that the first chunk is far from the end when the child stops.
  WriteFile(dir / "big.mov", OstrelTest::RandomBytes(8 * kMiB, 5));
  MakeDirs(dir / "dest");
  KillCopyMidFile(dir / "big.mov", dir / "dest/big.mov");
  EXPECT_FALSE(PathExists(dir / "dest/big.mov"));
  EXPECT_TRUE(ListNames(dir / "dest").empty());  // an unnamed temporary vanishes with the process
  // The name is free for the next run.
  EXPECT_EQ(CopyFileWithProgress(dir / "big.mov", dir / "dest/big.mov", nullptr, {}).Result, TransferDone);
  EXPECT_EQ(Sha256OfFile(dir / "dest/big.mov"), Sha256OfFile(dir / "big.mov"));
}

TEST(CopyFileWithProgress, CardLikeFileSystemWithoutAtomicNaming) {
  TempDir dir;
  // exFAT has neither hard links nor unnamed temporary files, so the copy must write under a
  // temporary name in the target folder and then take the final one.
  OstrelTest::ScratchExfat card(dir / "card", 64 * kMiB);
  if (!card.Ok()) GTEST_SKIP() << card.Why();
  const std::string bytes = OstrelTest::RandomBytes(3 * kMiB, 6);
  WriteFile(dir / "a.nef", bytes);
  WriteFile(dir / "big.mov", OstrelTest::RandomBytes(8 * kMiB, 7));

  TransferOutcome out = CopyFileWithProgress(dir / "a.nef", dir / "card/a.nef", nullptr, {});
  ASSERT_EQ(out.Result, TransferDone) << out.Error;
  EXPECT_EQ(ReadFile(dir / "card/a.nef"), bytes);
  EXPECT_EQ(out.SourceSha256, Sha256OfFile(dir / "card/a.nef"));
  // The source differs from the file in place, so an overwrite would show in the next check.
  EXPECT_EQ(CopyFileWithProgress(dir / "big.mov", dir / "card/a.nef", nullptr, {}).Result, TransferExists);
  EXPECT_EQ(ReadFile(dir / "card/a.nef"), bytes);

  // Killed mid-file: only a hidden temporary remains, and the next run's first copy into that
  // folder removes it.
  MakeDirs(dir / "card/DCIM");
  KillCopyMidFile(dir / "big.mov", dir / "card/DCIM/big.mov");
  EXPECT_FALSE(PathExists(dir / "card/DCIM/big.mov"));
  std::vector<std::string> names = ListNames(dir / "card/DCIM");
  ASSERT_EQ(names.size(), 1u);
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(names[0].rfind(".ostrel-", 0), 0u);
  out = CopyFileWithProgress(dir / "big.mov", dir / "card/DCIM/big.mov", nullptr, {});
  ASSERT_EQ(out.Result, TransferDone);
  EXPECT_EQ(ListNames(dir / "card/DCIM"), std::vector<std::string>{"big.mov"});
  EXPECT_EQ(Sha256OfFile(dir / "card/DCIM/big.mov"), out.SourceSha256);

  // A full card: 112 and nothing left behind.
  WriteFile(dir / "huge.mov", OstrelTest::RandomBytes(60 * kMiB, 8));
  // The 64 MiB card already holds 3 + 8 MiB, which leaves less than 53 MiB for a file of 60.
  out = CopyFileWithProgress(dir / "huge.mov", dir / "card/huge.mov", nullptr, {});
  EXPECT_EQ(out.Result, TransferFailed);
  EXPECT_EQ(out.Error, kErrorDiskFull);
  EXPECT_EQ(ListNames(dir / "card"), (std::vector<std::string>{"DCIM", "a.nef"}));
}

TEST(RemoveStaleTransferFiles, RemovesOnlyUnheldTemporaries) {
  TempDir dir;
  // Three leftovers that differ in one point each: this one matches the name pattern and is free,
  // the next matches but is locked, and the third lacks the sixteen hex digits.
  WriteFile(dir / ".ostrel-0123456789abcdef.partial", "stale");
  WriteFile(dir / ".ostrel-fedcba9876543210.partial", "in use");
  WriteFile(dir / ".ostrel-notours.partial", "someone else's");
  WriteFile(dir / "DSC_0001.NEF", "photo");
  const int held = ::open((dir / ".ostrel-fedcba9876543210.partial").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file, not to the process, so this lock blocks a second open even
  // from the same process. It stands for a copy still running elsewhere.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(RemoveStaleTransferFiles(dir.path()), 1);
  ::close(held);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{".ostrel-fedcba9876543210.partial",
                                                            ".ostrel-notours.partial", "DSC_0001.NEF"}));
}

TEST(VerifyFileMatches, Table) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "abc");
  MakeDirs(dir / "folder");
  ASSERT_EQ(::symlink((dir / "a.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  const std::string abc = Sha256OfFile(dir / "a.jpg");
  // Size and digest must both agree; the next two lines each break just one of them.
  EXPECT_TRUE(VerifyFileMatches(dir / "a.jpg", 3, abc));
  EXPECT_FALSE(VerifyFileMatches(dir / "a.jpg", 4, abc));
  EXPECT_FALSE(VerifyFileMatches(dir / "a.jpg", 3, std::string(64, '0')));
  EXPECT_FALSE(VerifyFileMatches(dir / "a.jpg", 3, ""));
  // The link leads to the matching file and is still refused, because only a regular file counts.
  EXPECT_FALSE(VerifyFileMatches(dir / "link.jpg", 3, abc));
  EXPECT_FALSE(VerifyFileMatches(dir / "folder", 0, abc));
  EXPECT_FALSE(VerifyFileMatches(dir / "missing.jpg", 3, abc));
  EXPECT_FALSE(VerifyFileMatches("", 3, abc));
}

TEST(ExistingCopyIdentical, ComparesContentOfDistinctFiles) {
  TempDir dir;
  const std::string bytes = OstrelTest::RandomBytes(200000, 9);
  std::string changed = bytes;
  // Flips one bit and keeps the length, so only a comparison of the contents can find it.
  changed[123456] ^= 1;
  WriteFile(dir / "card/A.NEF", bytes);
  WriteFile(dir / "dest/same.NEF", bytes);
  WriteFile(dir / "dest/changed.NEF", changed);
  WriteFile(dir / "dest/longer.NEF", bytes + "x");
  // A hard link has the same bytes but shares them with the source, so it is no second copy.
  ASSERT_EQ(::link((dir / "card/A.NEF").c_str(), (dir / "dest/hardlink.NEF").c_str()), 0);
  const CopyItem item = ItemFor(dir / "card/A.NEF");

  const IdenticalCheck same = ExistingCopyIdentical(item, dir / "dest/same.NEF");
  EXPECT_TRUE(same.Identical);
  // A match also returns the digest; the loop below checks that a mismatch leaves it empty.
  EXPECT_EQ(same.Sha256, Sha256OfFile(dir / "card/A.NEF"));
  for (const char* other : {"dest/changed.NEF", "dest/longer.NEF", "dest/hardlink.NEF", "card/A.NEF",
                            "dest/missing.NEF"}) {
    const IdenticalCheck check = ExistingCopyIdentical(item, dir / other);
    EXPECT_FALSE(check.Identical) << other;
    EXPECT_TRUE(check.Sha256.empty()) << other;
  }
  CopyItem portable = item;
  // This is not a path on a local disk, so the answer must be no, even for the target that matched
  // above.
  portable.SourcePath = "mtpfile|dev|1|DCIM\\A.NEF";
  EXPECT_FALSE(ExistingCopyIdentical(portable, dir / "dest/same.NEF").Identical);
}

TEST(SourceAndCopyConsistent, SourceUnchangedAndCopyComplete) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", "raw bytes");
  WriteFile(dir / "dest/A.NEF", "raw bytes");
  WriteFile(dir / "dest/short.NEF", "raw");
  ASSERT_EQ(::link((dir / "card/A.NEF").c_str(), (dir / "dest/link.NEF").c_str()), 0);
  OstrelTest::SetMtime(dir / "card/A.NEF", 1650000000, 500);
  // Taken after SetMtime, since the item stores the time it finds.
  const CopyItem item = ItemFor(dir / "card/A.NEF");
  EXPECT_TRUE(SourceAndCopyConsistent(item, dir / "dest/A.NEF"));
  EXPECT_FALSE(SourceAndCopyConsistent(item, dir / "dest/short.NEF"));
  EXPECT_FALSE(SourceAndCopyConsistent(item, dir / "dest/link.NEF"));
  EXPECT_FALSE(SourceAndCopyConsistent(item, dir / "dest/missing.NEF"));
  EXPECT_FALSE(SourceAndCopyConsistent(item, ""));
  // Only 100 ns later than the recorded time, with size and bytes unchanged, so the time
  // comparison must be at least that fine.
  OstrelTest::SetMtime(dir / "card/A.NEF", 1650000000, 600);  // touched after the scan
  EXPECT_FALSE(SourceAndCopyConsistent(item, dir / "dest/A.NEF"));
}

TEST(DiskSpaceOf, ReadsTheFileSystem) {
  TempDir dir;
  OstrelTest::ScratchTmpfs disk(dir / "small", 4 * kMiB);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  const DiskSpace space = DiskSpaceOf(dir / "small");
  ASSERT_TRUE(space.Known);
  EXPECT_EQ(space.Total, 4 * kMiB);
  // Nothing has been written to the new mount, so free space equals the total.
  EXPECT_EQ(space.Free, 4 * kMiB);
  EXPECT_FALSE(DiskSpaceOf(dir / "missing").Known);
}

}  // namespace
