// `ostrel-cli import` with --delete-after, --clear-card and --eject, run as a real program on real
// folders, with its journal read back from the SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::PathExists;
using OstrelTest::ProcessResult;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Sets up a throwaway card, a destination and private XDG folders, then runs the real program on
// them. Tests judge a run by its exit code and output, by the files left on disk, and by the
// journal. The catalog and journal live under the fixture's own folder, so a test starts without
// any history, while several Cli calls in one test share it. The second-run and clear-card tests
// depend on that sharing.
struct CliFixture {
  // Must stay the first member: the initialisers of card, dest and env below build their paths
  // from it.
  TempDir tmp;
  std::string card = tmp / "card";
  std::string dest = tmp / "Pictures";
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", tmp / "data"},
                                            {"XDG_CONFIG_HOME", tmp / "config"}};
  CliFixture() {
    WriteFile(card + "/DCIM/100NIKON/DSC_0001.NEF", OstrelTest::RandomBytes(70000, 1));
    WriteFile(card + "/DCIM/100NIKON/DSC_0002.JPG", OstrelTest::RandomBytes(30000, 2));
    // Two photos plus one file that is not a photo. The counts of 2 in the tests below rest on
    // this set.
    WriteFile(card + "/DCIM/100NIKON/notes.txt", "not a photo");
    OstrelTest::MakeDirs(dest);
  }
  ProcessResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), OSTREL_CLI);
    return OstrelTest::RunProcess(args, env);
  }
  // (job success, stages of its files) of the newest job in the journal.
  std::pair<int, std::vector<int>> NewestJob() const {
    sqlite3* db = nullptr;
    // A success of -1 means no answer: the journal did not open, no row was found, or the column
    // is NULL. It therefore differs from a recorded 0 or 1.
    std::pair<int, std::vector<int>> out{-1, {}};
    if (sqlite3_open_v2((tmp / "data/Halvorn/Ostrel/import-journal.db").c_str(), &db,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite normally hands back a handle even when opening fails, and it still has to be
      // closed; closing a null one does nothing.
      sqlite3_close(db);
      return out;
    }
    sqlite3_stmt* st = nullptr;
    // The inner join returns no rows for a job without file rows, so such a job reads as -1 with
    // no stages. The rowid settles ties between jobs with the same created_at, and sorting by
    // source_path gives the stages a fixed order.
    sqlite3_prepare_v2(db,
                       "SELECT j.success, f.stage FROM import_jobs j JOIN import_files f "
                       "ON f.job_id = j.job_id WHERE j.job_id = (SELECT job_id FROM import_jobs "
                       "ORDER BY created_at DESC, rowid DESC LIMIT 1) ORDER BY f.source_path;",
                       -1, &st, nullptr);
    // If preparing fails, st stays null, the loop is skipped and the result stays at -1.
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      // Each row repeats the job's success, so overwriting it is harmless. NULL is tested first
      // because sqlite3_column_int would turn it into 0, which reads as a recorded failure.
      out.first = sqlite3_column_type(st, 0) == SQLITE_NULL ? -1 : sqlite3_column_int(st, 0);
      out.second.push_back(sqlite3_column_int(st, 1));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
};

nlohmann::json Json(const ProcessResult& r) {
  // With exceptions turned off, invalid output gives a discarded value, so the check below can
  // print what the program really wrote.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j;
}

TEST(PostImportCli, DeleteAfterMovesThePhotosOffTheCardAndASecondRunFindsNothing) {
  CliFixture f;
  // Read before the run, because the original is gone by the time the copy is compared.
  const std::string nef = ReadFile(f.card + "/DCIM/100NIKON/DSC_0001.NEF");
  const ProcessResult r = f.Cli({"import", f.card, f.dest, "--delete-after", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["outcome"], "Success");
  EXPECT_EQ(j["postActionsVerified"], true);
  EXPECT_EQ(j["postActions"]["status"], 0);
  EXPECT_EQ(j["postActions"]["deleted"], 2);
  // notes.txt stays on the card but is not counted here: the number covers photos that should have
  // gone and did not.
  EXPECT_EQ(j["postActions"]["notDeleted"], 0);
  EXPECT_EQ(ReadFile(f.dest + "/DSC_0001.NEF"), nef);
  EXPECT_TRUE(PathExists(f.dest + "/DSC_0002.JPG"));
  EXPECT_FALSE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));
  EXPECT_FALSE(PathExists(f.card + "/DCIM/100NIKON/DSC_0002.JPG"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/notes.txt"));
  const auto [success, stages] = f.NewestJob();
  EXPECT_EQ(success, 1);
  // Stage 5 is the one reached once the source file has been deleted; one entry per photo.
  EXPECT_EQ(stages, (std::vector<int>{5, 5}));

  // Only notes.txt is left on the card now. An import with nothing to do still counts as success,
  // and the earlier copy must survive it.
  const ProcessResult again = f.Cli({"import", f.card, f.dest, "--delete-after"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("nothing to import"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(f.dest + "/DSC_0001.NEF"), nef);
}

TEST(PostImportCli, RefusedClearAndEjectReports) {
  CliFixture f;
  // Clearing a card that also holds the destination is refused: exit 6, nothing deleted.
  const ProcessResult clear =
      f.Cli({"import", f.card, f.card + "/imported", "--clear-card", "--json"});
  EXPECT_EQ(clear.exitCode, 6) << clear.out << clear.err;
  EXPECT_EQ(Json(clear)["postActions"]["status"], 1);
  EXPECT_NE(clear.err.find("PostImport clear card aborted: source overlaps a copy destination"),
            std::string::npos)
      << clear.err;
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));
  EXPECT_EQ(f.NewestJob().first, 0);

  // A folder on the system disk cannot be ejected: said as such, and no plain success, since
  // the card the photographer asked to eject is still in.
  const ProcessResult eject = f.Cli({"import", f.card, f.dest, "--eject", "--json"});
  EXPECT_EQ(eject.exitCode, 6) << eject.out << eject.err;
  EXPECT_EQ(Json(eject)["postActions"]["eject"], 1);
  EXPECT_EQ(Json(eject)["postActions"]["ejectImpossible"], true);
  EXPECT_NE(eject.err.find("the source cannot be ejected"), std::string::npos) << eject.err;
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));
  EXPECT_EQ(f.NewestJob().first, 0);
}

TEST(PostImportCli, WriteProtectedCardKeepsEveryPhotoAndSaysWhich) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "mounting a read-only card needs root";
  CliFixture f;
  const std::string card = f.tmp / "rocard";
  OstrelTest::MakeDirs(card);
  if (::mount("tmpfs", card.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  }
  // Written while the mount is still writable; the remount below then protects it. Permission bits
  // would not do, since root bypasses them.
  WriteFile(card + "/DCIM/a.NEF", OstrelTest::RandomBytes(5000, 3));
  if (::mount("tmpfs", card.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ::umount2(card.c_str(), MNT_DETACH);
    GTEST_SKIP() << "this machine does not allow remounting read-only";
  }
  const ProcessResult r = f.Cli({"import", card, f.dest, "--delete-after"});
  // Looked up before unmounting, because the file vanishes with the mount. The expectations come
  // after the unmount, so a failing one cannot leave the mount behind.
  const bool kept = PathExists(card + "/DCIM/a.NEF");
  ::umount2(card.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_TRUE(kept);
  EXPECT_NE(r.err.find("PostImport delete failed (19): " + card + "/DCIM/a.NEF"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("not deleted: " + card + "/DCIM/a.NEF"), std::string::npos) << r.err;
  const auto [success, stages] = f.NewestJob();
  EXPECT_EQ(success, 0);
  // Stops the test here if the journal gave no row, since stages[0] is read next.
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_LT(stages[0], 5);  // never marked as deleted from the source
}

TEST(PostImportCli, RejectsConflictingOrDeviceOnlyUse) {
  CliFixture f;
  const ProcessResult both = f.Cli({"import", f.card, f.dest, "--delete-after", "--clear-card"});
  EXPECT_EQ(both.exitCode, 2) << both.err;
  const ProcessResult device =
      f.Cli({"import", "mtpdir|Directory Browse@disk:/tmp|", f.dest, "--delete-after"});
  EXPECT_EQ(device.exitCode, 2) << device.err;
  // The flag conflict above also exits with 2, so the message is what tells the two refusals
  // apart.
  EXPECT_NE(device.err.find("portable device"), std::string::npos) << device.err;
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));
}

// Clearing the card removes only what is known to be safe elsewhere: copied and verified by this
// run, or recorded in the catalog by its content. A video left out by the kinds stays, and so
// does a file whose content was never imported; both are named as not deleted.
TEST(PostImportCli, ClearCardKeepsEveryFileNeverImported) {
  CliFixture f;
  WriteFile(f.card + "/DCIM/100NIKON/MOV_0003.MOV", OstrelTest::RandomBytes(40000, 3));
  // Imported earlier (its content is in the catalog), then excluded from this run.
  const ProcessResult first = f.Cli({"import", f.card, f.tmp / "earlier", "--kinds", "jpeg"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const ProcessResult r =
      f.Cli({"import", f.card, f.dest, "--kinds", "raw", "--clear-card", "--json"});
  EXPECT_FALSE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));  // copied by this run
  EXPECT_FALSE(PathExists(f.card + "/DCIM/100NIKON/DSC_0002.JPG"));  // in the catalog
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/MOV_0003.MOV"));   // never imported
  EXPECT_NE(r.err.find("not deleted: " + f.card + "/DCIM/100NIKON/MOV_0003.MOV"), std::string::npos)
      << r.err;
  // Of four files on the card, the NEF and JPG make up the 2 deleted and the MOV the 1 kept;
  // notes.txt is in neither count.
  EXPECT_EQ(Json(r)["postActions"]["notDeleted"], 1);
  EXPECT_EQ(Json(r)["postActions"]["deleted"], 2);
}

// Catalog and journal hold absolute paths, whatever the spelling on the command line.
TEST(PostImportCli, RelativeArgumentsAreRecordedAsAbsolutePaths) {
  CliFixture f;
  // The shell takes the first argument after the script as $0 and the next as $1, so neither path
  // needs quoting inside the script. The "./backup" spelling would leave "/./" in a path that was
  // merely joined to the working folder.
  const ProcessResult r = OstrelTest::RunProcess(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" import card Pictures --backup ./backup", f.tmp.path(),
       OSTREL_CLI},
      f.env);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  sqlite3* db = nullptr;
  std::vector<std::string> paths;
  for (const auto& [file, sql] : std::vector<std::pair<std::string, std::string>>{
           {"import-catalog.db", "SELECT original_path FROM imported_files"},
           {"import-journal.db", "SELECT source_root || '|' || destination_folder || '|' || backup_folder FROM import_jobs"},
           {"import-journal.db", "SELECT source_path || '|' || destination_path || '|' || backup_path FROM import_files"}}) {
    ASSERT_EQ(sqlite3_open_v2((f.tmp / ("data/Halvorn/Ostrel/" + file)).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      paths.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // Two catalog rows, one job and two file rows; notes.txt adds none.
  ASSERT_EQ(paths.size(), 5u);
  for (const std::string& row : paths) {
    size_t start = 0;
    // Visits each field between bars. For "/a|/b", of size 5, start goes 0, 3, 6: the last search
    // finds no bar, so min gives 5 and the loop ends. The <= lets an empty last field be visited
    // too, where substr gives "" and the check fails.
    while (start <= row.size()) {
      const size_t bar = std::min(row.find('|', start), row.size());
      EXPECT_EQ(row.substr(start, 1), "/") << row;
      EXPECT_EQ(row.find("/./"), std::string::npos) << row;
      start = bar + 1;
    }
  }
}

// --backup naming the destination (or a link to it) would make one file under two names.
TEST(PostImportCli, ABackupThatIsTheDestinationIsRefusedAndNothingIsDeleted) {
  CliFixture f;
  // Gives the destination a second name, so comparing the path texts alone would not reveal that
  // both are one folder.
  ASSERT_EQ(::symlink(f.dest.c_str(), (f.tmp / "same").c_str()), 0);
  // Both rounds use the same card, so the first refusal must leave the photos in place for the
  // second to mean anything.
  for (const std::string& backup : {f.dest, f.tmp / "same"}) {
    const ProcessResult r = f.Cli({"import", f.card, f.dest, "--backup", backup, "--delete-after"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.NEF"));
    EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0002.JPG"));
  }
}

}  // namespace
