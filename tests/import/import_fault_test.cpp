// The import under file-system faults: the real run loop and the real ostrel-cli against a FUSE
// file system that fails on command, as the card (source) and as the disk (destination). After
// every fault the same promises are checked (tests/support/import_invariants.h), then the fault
// is lifted and a rerun must complete every file exactly once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/import_service.h"
#include "platform/errors.h"
#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "sources/local_scan.h"
#include "tests/support/fault_fs.h"
#include "tests/support/import_invariants.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::CopyItem;
using OstrelPhotos::CopyStatus;
using OstrelTest::Fault;
using OstrelTest::FaultFs;
using OstrelTest::FaultOp;
using std::chrono::milliseconds;

// Builds a card and a disk as two fault file systems over plain backing folders, makes an
// operation fail, stall or lose its file system, and imports through them, in process with
// ImportService or with the ostrel-cli command. One fault table drives both parameterised suites.
// A run is judged by its report or exit status and by the rig's checks of the folders and
// databases; then the faults are lifted and the same import is run again. The remaining tests
// count bytes read from the card, look for syncs in the disk's log, and interrupt the command
// while an operation stalls.
constexpr int kFiles = 5;
// 3 MiB, or 3,145,728 bytes. The offsets and space limits in Cases() are chosen against this size,
// so a smaller value could move a fault past the end of its file.
constexpr size_t kFileSize = 3u << 20;

// A card and a disk, each a fault file system over its own backing folder.
class FaultRig {
 public:
  // The card's files and the destination folders are made in the backing folders, not through the
  // mounts, so the setup neither meets a fault nor adds to the card's count of bytes read.
  FaultRig()
      : cardFs_(Make(dir_ / "card-backing"), dir_ / "card"),
        diskFs_(Make(dir_ / "disk-backing"), dir_ / "disk") {
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = dir_ / ("card-backing/DCIM/" + Name(i));
      // Each file has its own seed, so the contents differ between files and are the same in every
      // run.
      OstrelTest::WriteFile(path, OstrelTest::RandomBytes(kFileSize, static_cast<unsigned>(i + 11)));
      OstrelTest::SetMtime(path, 1'700'000'000 + i);
    }
    OstrelTest::MakeDirs(dir_ / "disk-backing/dest");
    OstrelTest::MakeDirs(dir_ / "disk-backing/backup");
    OstrelTest::MakeDirs(dir_ / "data/Halvorn/Ostrel");
    world_.AddSourcesIn(dir_ / "card-backing");
    world_.CatalogPath = dir_ / "data/Halvorn/Ostrel/import-catalog.db";
    world_.JournalPath = dir_ / "data/Halvorn/Ostrel/import-journal.db";
    // The import sees paths under card and disk, while the sources and copy folders handed to the
    // checks lie in the backing folders. The map ties the two together.
    world_.PathMap = {{dir_ / "card", dir_ / "card-backing"}, {dir_ / "disk", dir_ / "disk-backing"}};
  }

  // Gives DSC_100.NEF to DSC_104.NEF for 0 to 4. The fault table spells these names out, so a
  // change here must be made there too.
  static std::string Name(int i) { return "DSC_" + std::to_string(100 + i) + ".NEF"; }
  bool Ok() const { return cardFs_.Ok() && diskFs_.Ok(); }
  // Meant for when Ok() is false: the card's reason comes first, and the disk's is given only when
  // the card is fine.
  std::string Why() const { return cardFs_.Ok() ? diskFs_.Why() : cardFs_.Why(); }
  FaultFs& Card() { return cardFs_; }
  FaultFs& Disk() { return diskFs_; }
  const std::string& Path() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }

  // Sets which folders count as copy folders, replacing an earlier list, so it has to be called
  // before either of the violation checks.
  void ExpectBackup(bool backup) {
    world_.CopyFolders = {dir_ / "disk-backing/dest/shoot"};
    if (backup) world_.CopyFolders.push_back(dir_ / "disk-backing/backup/shoot");
  }
  std::vector<std::string> Violations() const { return OstrelTest::InvariantViolations(world_); }
  std::vector<std::string> CompletedViolations() const { return OstrelTest::CompletedViolations(world_); }

 private:
  static std::string Make(const std::string& path) {
    OstrelTest::MakeDirs(path);
    return path;
  }
  // Must stay the first member. The file systems are built from paths inside it, and as members
  // are destroyed in reverse order they go before the folder does.
  OstrelTest::TempDir dir_;
  FaultFs cardFs_;
  FaultFs diskFs_;
  OstrelTest::ImportWorld world_;
};

// No violations give an empty string, so comparing with "" passes, and a failure prints every
// broken promise on its own line.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The engine's run against the rig, bounded in time: a run that hangs fails the test.
class EngineRun {
 public:
  // Both databases lie in the rig's data folder, outside the two mounts, so the faults hit the
  // photos and not the catalog or the journal.
  explicit EngineRun(FaultRig& rig) : rig_(rig) {
    EXPECT_TRUE(catalog_.OpenAt(rig / "data/Halvorn/Ostrel/import-catalog.db"));
    OpenJournalAt(journal_, rig / "data/Halvorn/Ostrel/import-journal.db");
  }

  // Scans the card through its mount, so a card fault must be added after this call if the run,
  // and not the scan, is to meet it.
  ImportJob Job(bool backup) const {
    ImportJob job;
    job.SourceRoot = rig_ / "card";
    job.DestinationFolder = rig_ / "disk/dest/shoot";
    if (backup) {
      job.MakeBackup = true;
      job.BackupFolder = rig_ / "disk/backup/shoot";
    }
    job.CatalogAvailable = true;
    job.DeleteCopiedSources = true;  // the strictest case: the run must also verify for a delete
    job.AnyPostAction = true;
    const OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(rig_ / "card", {});
    for (const auto& item : scan.Items) {
      job.Items.push_back(CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime});
    }
    return job;
  }

  // progress gets (done, total) on the running thread.
  ImportReport Run(const ImportJob& job, const std::function<void(uint32_t)>& progress = {}) {
    ImportService service(catalog_, journal_);
    // The run gets its own thread so that this one can stop waiting after 90 seconds.
    auto future = std::async(std::launch::async, [&] {
      return service.Run(job, cancel_, [&](uint32_t done, uint32_t, const std::string&) {
        if (progress) progress(done);
      });
    });
    // The get() below waits without a limit. Lifting the faults on both sides lets a run that is
    // held up by one come to its end, after the failure has been recorded.
    if (future.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
      ADD_FAILURE() << "the import hangs";
      rig_.Card().Lift();
      rig_.Disk().Lift();
    }
    ImportReport report = future.get();
    // A run may return with its journal job still open, and then the caller has to close it. An
    // empty JobId means there is no job to close.
    if (!report.JournalClosed && !report.JobId.empty()) CompleteJob(journal_, report.JobId, true);
    return report;
  }

 private:
  FaultRig& rig_;
  ImportCatalog catalog_;
  DatabaseConnection journal_;
  std::atomic<bool> cancel_{false};
};

// One fault of the table and what the run must report for it.
struct FaultCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters and digits.
  const char* Name;
  bool OnCard;  // else on the disk
  Fault What;
  // A fault that matches "backup" needs this set, since without a backup pass nothing is written
  // there.
  bool Backup;
  ImportOutcome Outcome;
  uint32_t Error;          // the error of the first item that did not succeed (0: none did fail)
  bool PullDuringStall = false;  // What stalls an operation; the file system is pulled out then
  // Set for LinkFails alone, whose fault sits on the link operation and must be reached for the
  // case to pass.
  bool NoReplaceRename = false;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

// The match is a piece of a path: "dest" covers the whole destination, "DSC_102.NEF" a single
// photo. With times at 1 the fault is used up by one operation; the default of -1 keeps it in
// force until it is lifted.
Fault Make(FaultOp op, const std::string& match, int error, int times = -1) {
  Fault f;
  f.Op = op;
  f.Match = match;
  f.Error = error;
  f.Times = times;
  return f;
}

// The offset is the byte whose read fails. 1 << 20 lets the first MiB of a file through, and
// kFileSize - 1 = 3,145,727 fails on its last byte.
Fault ReadFault(const std::string& match, uint64_t offset, int error, int times = -1) {
  Fault f = Make(FaultOp::Read, match, error, times);
  f.Offset = offset;
  return f;
}

// Writes succeed until the given number of bytes is used up. 2 * kFileSize + 12345 = 6,303,801
// leaves room for two whole files and 12,345 bytes of a third; kFileSize / 2 runs out halfway
// through the first backup copy.
Fault SpaceFault(const std::string& match, uint64_t after) {
  Fault f = Make(FaultOp::Write, match, ENOSPC);
  f.AfterBytes = after;
  return f;
}

// The error stays 0, so the operation is only delayed and then goes on. It takes a pull during the
// stall to turn it into a failure.
Fault Stall(FaultOp op, const std::string& match, milliseconds how, int times = 1) {
  Fault f = Make(op, match, 0, times);
  f.Stall = how;
  return f;
}

// Results carry mapped codes and not errno values, so the expected errors go through the same
// mapping.
const uint32_t kEio = MapErrno(EIO);
const uint32_t kEnodev = MapErrno(ENODEV);

// The expected error is not always the injected one: an EIO while a finished copy is read back
// must be reported as kErrorDataError, because the copy could not be confirmed. The pull cases
// stall for 20 seconds, longer than the 15 the engine test allows, so waiting out the stall does
// not pass. The 1.5 second stall must end in plain success.
std::vector<FaultCase> Cases() {
  return {
      {"ReadFailsMidFile", true, ReadFault("DSC_102.NEF", 1u << 20, EIO), false,
       ImportOutcome::CompletedWithErrors, kEio},
      {"ReadFailsAtTheLastByte", true, ReadFault("DSC_101.NEF", kFileSize - 1, EIO), false,
       ImportOutcome::CompletedWithErrors, kEio},
      {"ReadBackOfACopyFails", false, ReadFault("dest/shoot", 0, EIO, 1), false,
       ImportOutcome::CompletedWithErrors, kErrorDataError},
      {"DiskFullAfterSomeFiles", false, SpaceFault("dest", 2 * kFileSize + 12345), false,
       ImportOutcome::CompletedWithErrors, kErrorDiskFull},
      {"FileSyncFails", false, Make(FaultOp::Fsync, "dest", EIO, 1), false,
       ImportOutcome::CompletedWithErrors, kEio},
      {"RenameFails", false, Make(FaultOp::Rename, "dest", EIO, 1), false,
       ImportOutcome::CompletedWithErrors, kEio},
      {"LinkFails", false, Make(FaultOp::Link, "dest", EIO, 1), false,
       ImportOutcome::CompletedWithErrors, kEio, false, true},
      {"FolderSyncFails", false, Make(FaultOp::FsyncDir, "dest/shoot", EIO, 1), false,
       ImportOutcome::CompletedWithErrors, kEio},
      {"ReadStallsThenGoesOn", true, Stall(FaultOp::Read, "DSC_103.NEF", milliseconds(1500)), false,
       ImportOutcome::Success, 0},
      {"CardPulledMidFile", true, Stall(FaultOp::Read, "DSC_102.NEF", milliseconds(20000)), false,
       ImportOutcome::CompletedWithErrors, kEnodev, true},
      {"DiskPulledMidFile", false, Stall(FaultOp::Write, "dest/shoot", milliseconds(20000)), false,
       ImportOutcome::CompletedWithErrors, kEio, true},
      {"BackupFileSyncFails", false, Make(FaultOp::Fsync, "backup", EIO, 1), true,
       ImportOutcome::CompletedWithErrors, kEio},
      {"BackupDiskFull", false, SpaceFault("backup", kFileSize / 2), true,
       ImportOutcome::CompletedWithErrors, kErrorDiskFull},
      {"CardReadFailsWithABackup", true, ReadFault("DSC_102.NEF", 1u << 20, EIO), true,
       ImportOutcome::CompletedWithErrors, kEio},
  };
}

// The first result (main, then backup) that did not succeed.
const OstrelPhotos::CopyResult* FirstUnsuccessful(const ImportReport& report) {
  for (const auto* results : {&report.Results, &report.Backup.Results}) {
    for (const auto& r : *results) {
      // AlreadyPresent counts as success. The pointer leads into the report, which must outlive
      // it.
      if (r.Status != CopyStatus::Copied && r.Status != CopyStatus::AlreadyPresent) return &r;
    }
  }
  return nullptr;
}

class EngineUnderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EngineUnderFault, KeepsEveryPromiseAndARerunCompletes) {
  const FaultCase& c = GetParam();
  FaultRig rig;
  // Without a working pair of fault file systems there is nothing to test, so the case is skipped
  // with the reason and does not fail.
  if (!rig.Ok()) GTEST_SKIP() << rig.Why();
  rig.ExpectBackup(c.Backup);
  EngineRun engine(rig);
  const ImportJob job = engine.Job(c.Backup);
  ASSERT_EQ(job.Items.size(), static_cast<size_t>(kFiles));
  FaultFs& fs = c.OnCard ? rig.Card() : rig.Disk();
  fs.SetNoReplaceRename(c.NoReplaceRename);
  // Added only after Job() has scanned the card, so the fault meets the import itself.
  fs.Add(c.What);
  std::thread puller;
  if (c.PullDuringStall) {
    puller = std::thread([&] {
      // Pulls the file system while an operation is held inside it. If no stall comes within 30
      // seconds the thread simply ends, so the join after the run cannot wait forever. The errors
      // match the table: ENODEV for the card, EIO for the disk.
      if (fs.WaitForStall(milliseconds(30000))) fs.PullCard(c.OnCard ? ENODEV : EIO);
    });
  }

  const auto started = std::chrono::steady_clock::now();
  const ImportReport report = engine.Run(job);
  // Joined before the first ASSERT that follows: an early return with the thread still joinable
  // would end the whole test program.
  if (puller.joinable()) puller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  // Tells a fault that matched no operation apart from one the import met and reported wrongly.
  if (c.Error != 0) {
    EXPECT_GT(fs.Fired(), 0) << "the fault never fired";
  }

  EXPECT_EQ(report.Outcome, c.Outcome) << ImportOutcomeName(report.Outcome);
  const OstrelPhotos::CopyResult* first = FirstUnsuccessful(report);
  if (c.Error == 0) {
    EXPECT_EQ(first, nullptr);
  } else {
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Status, CopyStatus::Failed) << first->FileName;
    EXPECT_EQ(first->Win32Error, c.Error) << first->FileName;
  }
  EXPECT_FALSE(c.Error != 0 && report.PostActionsVerified && report.Outcome == ImportOutcome::Success);
  EXPECT_EQ(Join(rig.Violations()), "");

  // The fault lifted, a rerun completes each file once.
  rig.Card().Lift();
  rig.Disk().Lift();
  const ImportReport rerun = engine.Run(job);
  EXPECT_EQ(rerun.Outcome, ImportOutcome::Success) << ImportOutcomeName(rerun.Outcome);
  EXPECT_TRUE(rerun.PostActionsVerified);
  // Files finished by the first run are found already present and still count as copied. After
  // ReadStallsThenGoesOn all five are there beforehand, and the rerun must report 5 all the same.
  EXPECT_EQ(rerun.Copied, static_cast<uint32_t>(kFiles));
  EXPECT_EQ(Join(rig.CompletedViolations()), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineUnderFault, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same faults met by the real command, with --delete-after: the JSON report names the error,
// the exit status says the import was not complete, nothing is deleted, and a rerun completes.
int VisibleCount(const std::string& folder) {
  // Names that begin with a dot are left out, so hidden files do not count as photos.
  int n = 0;
  for (const std::string& name : OstrelTest::ListNames(folder)) n += name[0] != '.' ? 1 : 0;
  return n;
}

class CommandUnderFault : public ::testing::TestWithParam<FaultCase> {};

// Unlike the engine test, the command does its own scan, with the fault already in place.
TEST_P(CommandUnderFault, KeepsEveryPromiseAndARerunCompletes) {
  const FaultCase& c = GetParam();
  FaultRig rig;
  if (!rig.Ok()) GTEST_SKIP() << rig.Why();
  rig.ExpectBackup(c.Backup);
  FaultFs& fs = c.OnCard ? rig.Card() : rig.Disk();
  fs.SetNoReplaceRename(c.NoReplaceRename);
  fs.Add(c.What);
  std::thread puller;
  if (c.PullDuringStall) {
    puller = std::thread([&] {
      if (fs.WaitForStall(milliseconds(30000))) fs.PullCard(c.OnCard ? ENODEV : EIO);
    });
  }
  // timeout ends a hanging command after 120 seconds and then exits with 124, which is checked
  // below.
  std::vector<std::string> argv = {"/usr/bin/timeout", "120", OSTREL_CLI, "import", rig / "card",
                                   rig / "disk/dest", "--folder-name", "shoot", "--json", "--delete-after"};
  if (c.Backup) {
    argv.push_back("--backup");
    argv.push_back(rig / "disk/backup");
  }
  // Keeps the command away from the user's own catalog and settings, and puts its databases where
  // the rig's checks look for them.
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", rig / "data"},
                                                  {"XDG_CONFIG_HOME", rig / "data/config"}};
  const auto r = OstrelTest::RunProcess(argv, env);
  if (puller.joinable()) puller.join();
  EXPECT_NE(r.exitCode, 124) << "the command hangs";
  EXPECT_EQ(r.exitCode, c.Outcome == ImportOutcome::Success ? 0 : 1) << r.err;
  // With exceptions turned off, output that is not JSON gives a discarded value, and the assertion
  // can then show what was printed.
  const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out << r.err;
  EXPECT_EQ(report["outcome"], ImportOutcomeName(c.Outcome));
  const nlohmann::json* first = nullptr;
  // The report is const, so operator[] adds no missing key: the command has to write
  // backup.results even when no backup was asked for.
  for (const auto* list : {&report["results"], &report["backup"]["results"]}) {
    for (const auto& item : *list) {
      if (first == nullptr && item["status"] != "Copied" && item["status"] != "AlreadyPresent") first = &item;
    }
  }
  if (c.Error == 0) {
    EXPECT_EQ(first, nullptr);
  } else {
    ASSERT_NE(first, nullptr) << r.out;
    EXPECT_EQ((*first)["status"], "Failed");
    EXPECT_EQ((*first)["errorCode"], c.Error);
    // One failed item holds back every delete, also for the files that were copied well, so all
    // five sources must remain.
    EXPECT_EQ(VisibleCount(rig / "card-backing/DCIM"), kFiles) << "a source was deleted";
  }
  EXPECT_EQ(Join(rig.Violations()), "");

  rig.Card().Lift();
  rig.Disk().Lift();
  // Drops timeout and its 120, leaving the bare command with the same options.
  argv.erase(argv.begin(), argv.begin() + 2);
  const auto rerun = OstrelTest::RunProcess(argv, env);
  // Where the first run succeeded, --delete-after may already have emptied the card, and an import
  // with nothing to do must still exit with 0.
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  // The rerun also deletes sources whose copies were made by the first run and are merely found
  // present now.
  EXPECT_EQ(VisibleCount(rig / "card-backing/DCIM"), 0);
  EXPECT_EQ(Join(rig.CompletedViolations()), "");
}

// Passes the engine's table on unchanged, so a row added to Cases() is run against the command
// too.
std::vector<FaultCase> CommandCases() {
  std::vector<FaultCase> cases;
  for (const FaultCase& c : Cases()) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, CommandUnderFault, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A backed-up import reads each source once: the card serves its files' bytes one time, not
// once for the main copy and again for the backup.
TEST(BackedUpImport, ReadsTheCardOnce) {
  FaultRig rig;
  if (!rig.Ok()) GTEST_SKIP() << rig.Why();
  rig.ExpectBackup(true);
  EngineRun engine(rig);
  const ImportJob job = engine.Job(true);
  uint64_t total = 0;
  for (const CopyItem& item : job.Items) total += item.Size;
  // Read after Job() has scanned the card, so the scan's own reads are not counted.
  const uint64_t before = rig.Card().BytesRead();
  const ImportReport report = engine.Run(job);
  EXPECT_EQ(report.Outcome, ImportOutcome::Success) << ImportOutcomeName(report.Outcome);
  EXPECT_EQ(report.Backup.Copied, static_cast<uint32_t>(kFiles));
  // Five files of 3 MiB make 15,728,640 bytes. The match is exact, so neither the backup nor the
  // check that a delete asks for may read the card again.
  EXPECT_EQ(rig.Card().BytesRead() - before, total);
  EXPECT_EQ(Join(rig.CompletedViolations()), "");
}

// --- An identical file that already holds the name -------------------------------------------

// It is made durable like a new copy before it counts: the file and its folder are synced, in
// the main pass and in the backup pass alike.
TEST(ExistingCopies, AreSyncedWithTheirFolderBeforeTheyCount) {
  FaultRig rig;
  if (!rig.Ok()) GTEST_SKIP() << rig.Why();
  rig.ExpectBackup(true);
  for (int i = 0; i < kFiles; ++i) {
    const std::string bytes = OstrelTest::ReadFile(rig / ("card-backing/DCIM/" + FaultRig::Name(i)));
    OstrelTest::WriteFile(rig / ("disk/dest/shoot/" + FaultRig::Name(i)), bytes);
    OstrelTest::WriteFile(rig / ("disk/backup/shoot/" + FaultRig::Name(i)), bytes);
  }
  // The files above were written through the mount. Clearing the log ensures that any sync found
  // later comes from the import.
  rig.Disk().ClearLog();
  EngineRun engine(rig);
  const ImportReport report = engine.Run(engine.Job(true));
  EXPECT_EQ(report.Outcome, ImportOutcome::Success) << ImportOutcomeName(report.Outcome);
  const std::vector<std::string> log = rig.Disk().Log();
  // Compares whole log lines, with paths relative to the disk's root. It shows that a sync
  // happened, not in which order.
  const auto logged = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  for (const std::string folder : {"dest/shoot", "backup/shoot"}) {
    EXPECT_TRUE(logged("fsyncdir " + folder)) << folder;
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(logged("fsync " + folder + "/" + FaultRig::Name(i))) << folder << i;
  }
  for (const auto* results : {&report.Results, &report.Backup.Results}) {
    for (const auto& r : *results) EXPECT_EQ(r.Status, CopyStatus::AlreadyPresent) << r.FileName;
  }
  EXPECT_EQ(Join(rig.CompletedViolations()), "");
}

// One whose sync fails is no copy: the item fails with the error, nothing else is claimed.
TEST(ExistingCopies, OneThatCannotBeSyncedFails) {
  FaultRig rig;
  if (!rig.Ok()) GTEST_SKIP() << rig.Why();
  rig.ExpectBackup(false);
  // Put in place before the fault is added, so only the import's own sync of this file can fail.
  OstrelTest::WriteFile(rig / "disk/dest/shoot/DSC_101.NEF",
                        OstrelTest::ReadFile(rig / "card-backing/DCIM/DSC_101.NEF"));
  // The match names the full path, so the other four files sync normally.
  rig.Disk().Add(Make(FaultOp::Fsync, "dest/shoot/DSC_101.NEF", EIO));
  EngineRun engine(rig);
  const ImportReport report = engine.Run(engine.Job(false));
  EXPECT_EQ(report.Outcome, ImportOutcome::CompletedWithErrors) << ImportOutcomeName(report.Outcome);
  ASSERT_EQ(report.Results.size(), static_cast<size_t>(kFiles));
  // Index 1 is DSC_101.NEF: results keep the order of the job's items, which is the order of the
  // scan.
  EXPECT_EQ(report.Results[1].Status, CopyStatus::Failed);
  EXPECT_EQ(report.Results[1].Win32Error, kEio);
  EXPECT_EQ(Join(rig.Violations()), "");
}

// --- ostrel-cli against the fault file system ------------------------------------------------

struct Child {
  pid_t Pid = -1;
  std::string Out;  // file receiving standard output
};

// Returns as soon as the child is forked, so that the caller has its process id and can send it a
// signal while it works. Standard error goes to the same path with .err added.
Child Start(const std::vector<std::string>& args, const std::string& dataHome, const std::string& outFile) {
  Child child;
  child.Out = outFile;
  child.Pid = ::fork();
  // The child never leaves this branch: it becomes the command, or exits with 127 if that fails.
  if (child.Pid == 0) {
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dataHome + "/config").c_str(), 1);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((outFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(OSTREL_CLI));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(OSTREL_CLI, argv.data());
    ::_exit(127);
  }
  return child;
}

// The exit status, or -1 when the child is still running after the timeout (it is then killed).
int WaitFor(const Child& child, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls without blocking so that the deadline holds. A child that has ended is reaped here, so
  // this may be called only once for each child.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(child.Pid, &status, WNOHANG) == child.Pid) {
      // An end by signal is given the way a shell does it, as 128 plus the number: 137 for SIGKILL
      // (9).
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(child.Pid, SIGKILL);
  ::waitpid(child.Pid, nullptr, 0);
  return -1;
}

// Ctrl-C is seen at every step that can take long: the scan, the already-imported check and the
// deletes after the import. Each is made slow here (every operation stalls) and interrupted
// during its first stall; the command must end soon after with 130.
class CtrlC : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests need no check of their own.
  void SetUp() override {
    if (!rig.Ok()) GTEST_SKIP() << rig.Why();
    rig.ExpectBackup(false);
  }
  int Interrupted(const std::vector<std::string>& args) {
    const Child child = Start(args, rig / "data", rig / "out.txt");
    // Once an operation is stalled, the command is known to be inside the step under test, and the
    // signal cannot arrive too early.
    EXPECT_TRUE(rig.Card().WaitForStall(milliseconds(30000)));
    ::kill(child.Pid, SIGINT);
    const auto sent = std::chrono::steady_clock::now();
    const int status = WaitFor(child, std::chrono::seconds(60));
    // Allows 2 * 2000 + 1000 = 5000 ms: the stall under way, one more, and a second to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kStallMs * 2 + 1000))
        << "the command went on after Ctrl-C";
    // Lifted only after the time is taken, so that the command gets no help in ending.
    rig.Card().Lift();
    return status;
  }
  static constexpr int kStallMs = 2000;
  FaultRig rig;
};

TEST_F(CtrlC, DuringTheScan) {
  // With DCIM itself the scan has five folders to list. At 2 seconds each, a scan that ignored the
  // signal would need about 10 seconds and miss the limit.
  for (const char* folder : {"100A", "101A", "102A", "103A"}) OstrelTest::MakeDirs(rig / ("card-backing/DCIM/" + std::string(folder)));
  rig.Card().Add(Stall(FaultOp::ReadDir, "DCIM", milliseconds(kStallMs), -1));
  EXPECT_EQ(Interrupted({"import", rig / "card", rig / "disk/dest", "--folder-name", "shoot"}), 130);
  EXPECT_EQ(VisibleCount(rig / "disk-backing/dest/shoot"), 0);
}

TEST_F(CtrlC, DuringTheAlreadyImportedCheck) {
  // A full import fills the catalog first, so the second run has earlier imports to compare the
  // card with.
  const auto first = OstrelTest::RunProcess({OSTREL_CLI, "import", rig / "card", rig / "disk/dest", "--folder-name", "shoot"},
                                            {{"XDG_DATA_HOME", rig / "data"}, {"XDG_CONFIG_HOME", rig / "data/config"}});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Added after the first import, which would otherwise use up the single stall.
  rig.Card().Add(Stall(FaultOp::Read, "DCIM", milliseconds(kStallMs), 1));
  EXPECT_EQ(Interrupted({"import", rig / "card", rig / "disk/again", "--exclude-imported"}), 130);
}

TEST_F(CtrlC, DuringTheDeletes) {
  // Sources are unlinked only after their copies are done, so the first stall marks the start of
  // the deletes.
  rig.Card().Add(Stall(FaultOp::Unlink, "DCIM", milliseconds(kStallMs), -1));
  EXPECT_EQ(Interrupted({"import", rig / "card", rig / "disk/dest", "--folder-name", "shoot", "--delete-after"}), 130);
  // The delete that was stalled may still go through, but no other may follow it, so at least four
  // of the five sources remain.
  EXPECT_GE(VisibleCount(rig / "card-backing/DCIM"), kFiles - 1);
  EXPECT_EQ(Join(rig.Violations()), "");
}

}  // namespace
