// Ways the import could lose a photo or call a failure a success, each shown on real folders:
// a backup that is the destination, a source that changes size while it is copied, copies made
// ahead of a failing caller, and a device path handed to the delete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import/copy_pass.h"
#include "import/import_service.h"
#include "import/post_import_actions.h"
#include "platform/errors.h"
#include "platform/hashing.h"
#include "platform/path_rules.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::CopyItem;
using OstrelPhotos::CopyStatus;
using OstrelTest::ListNames;
using OstrelTest::TempDir;

CopyItem ItemFor(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return CopyItem{path, path.substr(path.rfind('/') + 1), static_cast<uint64_t>(info.st_size),
                  FileTicksOfStat(info)};
}

std::vector<CopyItem> MakeCard(const TempDir& dir, int count, size_t size) {
  std::vector<CopyItem> items;
  for (int i = 0; i < count; ++i) {
    const std::string path = dir / ("card/DCIM/DSC_" + std::to_string(100 + i) + ".NEF");
    OstrelTest::WriteFile(path, OstrelTest::RandomBytes(size, static_cast<unsigned>(i + 3)));
    items.push_back(ItemFor(path));
  }
  return items;
}

class SafetyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    OstrelTest::MakeDirs(dir / "data");
    OstrelTest::MakeDirs(dir / "disk");
    ASSERT_TRUE(catalog.OpenAt(dir / "data/import-catalog.db"));
    OpenJournalAt(journal, dir / "data/import-journal.db");
  }
  ImportJob DeletingJob(const std::string& destination, const std::string& backup) {
    ImportJob job;
    job.SourceRoot = dir / "card";
    job.DestinationFolder = destination;
    job.BackupFolder = backup;
    job.MakeBackup = !backup.empty();
    job.Items = MakeCard(dir, 3, 5000);
    job.CatalogAvailable = true;
    job.DeleteCopiedSources = true;
    job.AnyPostAction = true;
    return job;
  }
  ImportReport Run(const ImportJob& job) {
    ImportService service(catalog, journal);
    return service.Run(job, cancel, {});
  }
  TempDir dir;
  ImportCatalog catalog;
  DatabaseConnection journal;
  std::atomic<bool> cancel{false};
};

// A backup into the destination itself (or into a folder inside it, or reached through a link)
// would be the one copy under a second name: it is refused, and no delete may follow.
TEST_F(SafetyRun, ABackupThatIsTheDestinationIsRefused) {
  const std::string dest = dir / "disk/shoot";
  ASSERT_EQ(::symlink((dir / "disk").c_str(), (dir / "link").c_str()), 0);
  for (const std::string& backup : {dest, dest + "/backup", dir / "link/shoot", dir / "disk"}) {
    SCOPED_TRACE(backup);
    const ImportReport report = Run(DeletingJob(dest, backup));
    EXPECT_NE(report.Outcome, ImportOutcome::Success);
    EXPECT_TRUE(report.BackupCreateFailed);
    EXPECT_EQ(report.Backup.Copied, 0u);
    EXPECT_FALSE(OstrelTest::PathExists(dest + "/backup"));
  }
}

// A backup copy that is a hard link of its main copy is one file, not two.
TEST_F(SafetyRun, ABackupCopyThatIsTheMainCopyFailsVerification) {
  ImportJob job = DeletingJob(dir / "disk/shoot", dir / "backup/shoot");
  OstrelTest::MakeDirs(dir / "disk/shoot");
  OstrelTest::MakeDirs(dir / "backup/shoot");
  for (const CopyItem& item : job.Items) {
    OstrelTest::WriteFile(dir / ("disk/shoot/" + item.FileName), OstrelTest::ReadFile(item.SourcePath));
    ASSERT_EQ(::link((dir / ("disk/shoot/" + item.FileName)).c_str(),
                     (dir / ("backup/shoot/" + item.FileName)).c_str()), 0);
  }
  const ImportReport report = Run(job);
  EXPECT_EQ(report.Outcome, ImportOutcome::VerificationFailed) << ImportOutcomeName(report.Outcome);
  EXPECT_FALSE(report.PostActionsVerified);
}

// The copy compares what it read with the size the scan saw: a file cut short (or grown) while
// it is read is not a copy of the photo that was listed.
TEST(SafetyCopyPass, ASourceThatChangesSizeDuringItsCopyFails) {
  TempDir dir;
  const std::string source = dir / "card/DSC_0001.NEF";
  OstrelTest::WriteFile(source, OstrelTest::RandomBytes(16u << 20, 5));
  const CopyItem item = ItemFor(source);
  OstrelPhotos::CopyOptions options;
  options.AcceptIdenticalExisting = true;
  options.VerifyAfterCopy = true;
  std::atomic<bool> cancel{false};
  bool cut = false;
  OstrelTest::MakeDirs(dir / "dest");
  const auto batch = OstrelPhotos::CopyBatch(
      dir / "dest", {item}, cancel, {}, {}, options, [&](uint64_t done, uint64_t) {
        if (!cut && done >= (1u << 20)) cut = ::truncate(source.c_str(), 3u << 20) == 0;
      });
  ASSERT_TRUE(cut);
  ASSERT_EQ(batch.Results.size(), 1u);
  EXPECT_EQ(batch.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(batch.Results[0].Win32Error, kErrorDataError);
  EXPECT_EQ(ListNames(dir / "dest"), std::vector<std::string>{});
}

// When the caller's callable throws, the copies the pass had already made ahead under final
// names are in no report: they must not stay behind unreported.
TEST(SafetyCopyPass, CopiesMadeAheadOfAThrowingCallerDoNotStayUnreported) {
  TempDir dir;
  const std::vector<CopyItem> items = MakeCard(dir, 16, 1u << 20);
  OstrelTest::MakeDirs(dir / "dest");
  OstrelPhotos::CopyOptions options;
  options.AcceptIdenticalExisting = true;
  options.VerifyAfterCopy = true;
  std::atomic<bool> cancel{false};
  std::vector<std::string> reported;
  const auto copied = [&](const CopyItem& item, const std::string&, const std::string&) {
    reported.push_back(item.FileName);
    if (reported.size() < 2) return;
    // Let the pass run ahead, then fail as a caller's record can.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ListNames(dir / "dest").size() < 5 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("record failed");
  };
  EXPECT_THROW(OstrelPhotos::CopyBatch(dir / "dest", items, cancel, {}, copied, options, {}),
               std::runtime_error);
  std::vector<std::string> left;
  for (const std::string& name : ListNames(dir / "dest")) {
    if (name[0] != '.') left.push_back(name);
  }
  EXPECT_EQ(left, reported);
}

// A device file is never something the local delete can have removed.
TEST(SafetyDelete, ADevicePathIsNeverCountedAsDeleted) {
  TempDir dir;
  OstrelTest::MakeDirs(dir / "card");
  const std::string root = ResolveComparablePath(dir / "card", true);
  EXPECT_FALSE(DeleteSourceFile(root, "", "mtpfile|Nikon Z6|SD|DCIM\\DSC_0001.NEF"));
  const PostActionResult result =
      DeleteCopiedFiles(dir / "card", dir / "dest", {"mtpfile|Nikon Z6|SD|DCIM\\DSC_0001.NEF"}, 1, std::nullopt);
  EXPECT_EQ(result.Deleted, 0u);
  EXPECT_EQ(result.NotDeleted, 1u);
}

}  // namespace
