// Sidecars travel with their photo through a real import (ostrel-cli, the one engine session):
// copied under the photo's copy's name, backed up, journaled, recorded in the catalog, and
// deleted from the card only together with every file they belong to.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/post_import_actions.h"
#include "import/proven_copy.h"
#include "tests/support/test_support.h"

namespace {

using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::RandomBytes;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

int64_t Count(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

class SidecarImport : public ::testing::Test {
 protected:
  void SetUp() override { Populate(dir.path()); }
  // A card and a destination under root.
  void Populate(const std::string& root) {
    card = root + "/card/DCIM/100CANON/";
    WriteFile(card + "IMG_0001.CR3", RandomBytes(30000, 1));
    WriteFile(card + "IMG_0001.xmp", RandomBytes(900, 2));
    WriteFile(card + "IMG_0002.CR3", RandomBytes(30000, 3));
    WriteFile(card + "IMG_0002.JPG", RandomBytes(20000, 4));
    WriteFile(card + "IMG_0002.XMP", RandomBytes(800, 5));  // shared by the RAW and the JPEG
    WriteFile(card + "MVI_0003.MOV", RandomBytes(40000, 6));
    WriteFile(card + "MVI_0003.THM", RandomBytes(700, 7));
    WriteFile(card + "IMG_0009.xmp", RandomBytes(600, 8));  // no photo: stays
    OstrelTest::MakeDirs(root + "/dest");
    // The destination already holds another IMG_0001.CR3: the copy becomes IMG_0001_2.CR3.
    WriteFile(root + "/dest/IMG_0001.CR3", RandomBytes(30000, 99));
  }
  // Catalog, journal and settings under root.
  OstrelTest::ProcessResult Cli(std::vector<std::string> args, const std::string& root = {}) {
    const std::string home = root.empty() ? dir.path() : root;
    args.insert(args.begin(), OSTREL_CLI);
    return OstrelTest::RunProcess(args, {{"XDG_DATA_HOME", home + "/data"}, {"XDG_CONFIG_HOME", home + "/config"}});
  }
  std::string Journal() { return dir / "data/Halvorn/Ostrel/import-journal.db"; }
  std::string Catalog() { return dir / "data/Halvorn/Ostrel/import-catalog.db"; }
  TempDir dir;
  std::string card;
};

TEST_F(SidecarImport, SidecarsAreCopiedBackedUpRecordedAndDeletedWithTheirPhotos) {
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "raw,jpeg,video", "--backup", dir / "backup",
                      "--delete-after", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["copied"], 7);  // four photos and videos, three sidecars
  // Named after their photo's copy, in the destination and the backup.
  EXPECT_EQ(ReadFile(dir / "dest/IMG_0001_2.CR3"), RandomBytes(30000, 1));
  EXPECT_EQ(ReadFile(dir / "dest/IMG_0001_2.xmp"), RandomBytes(900, 2));
  EXPECT_FALSE(PathExists(dir / "dest/IMG_0001.xmp"));
  EXPECT_EQ(ReadFile(dir / "dest/IMG_0002.XMP"), RandomBytes(800, 5));
  EXPECT_EQ(ReadFile(dir / "dest/MVI_0003.THM"), RandomBytes(700, 7));
  EXPECT_FALSE(PathExists(dir / "dest/IMG_0009.xmp"));
  EXPECT_EQ(ReadFile(dir / "backup/IMG_0001.xmp"), RandomBytes(900, 2));
  EXPECT_EQ(ReadFile(dir / "backup/MVI_0003.THM"), RandomBytes(700, 7));
  // Journaled (deleted: stage 5) and recorded like their photos.
  EXPECT_EQ(Count(Journal(), "SELECT COUNT(*) FROM import_files WHERE source_path LIKE '%.xmp' OR "
                             "source_path LIKE '%.XMP' OR source_path LIKE '%.THM'"),
            3);
  EXPECT_EQ(Count(Journal(), "SELECT COUNT(*) FROM import_files WHERE stage = 5"), 7);
  EXPECT_EQ(Count(Catalog(), "SELECT COUNT(*) FROM imported_files WHERE soft_name = 'MVI_0003.THM'"), 1);
  // Everything imported left the card together; the orphan stays.
  for (const char* gone : {"IMG_0001.CR3", "IMG_0001.xmp", "IMG_0002.CR3", "IMG_0002.JPG", "IMG_0002.XMP",
                           "MVI_0003.MOV", "MVI_0003.THM"}) {
    EXPECT_FALSE(PathExists(card + gone)) << gone;
  }
  EXPECT_TRUE(PathExists(card + "IMG_0009.xmp"));
}

// Renamed by a template into date folders: a sidecar takes its photo's folder and new name, and
// takes no sequence number of its own.
TEST_F(SidecarImport, RenamedPhotosTakeTheirSidecarsAlong) {
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "raw,video", "--rename", "shot_{seq:3}",
                      "--date-folders", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  std::map<std::string, std::string> copyOf;
  const auto report = nlohmann::json::parse(r.out);
  for (const auto& result : report["results"]) {
    const std::string source = result["sourcePath"], copy = result["destinationPath"];
    copyOf[source.substr(source.rfind('/') + 1)] = copy.substr(std::string(dir / "dest/").size());
  }
  ASSERT_EQ(copyOf.size(), 6u) << r.out;  // two raw files, one clip, two XMPs and the THM
  const auto folderOf = [](const std::string& p) { return p.substr(0, p.rfind('/') + 1); };
  const auto stemOf = [](const std::string& p) { return p.substr(0, p.rfind('.')); };
  EXPECT_EQ(folderOf(copyOf["IMG_0001.xmp"]), folderOf(copyOf["IMG_0001.CR3"]));
  EXPECT_EQ(stemOf(copyOf["IMG_0001.xmp"]), stemOf(copyOf["IMG_0001.CR3"]));
  EXPECT_EQ(copyOf["IMG_0001.xmp"].substr(copyOf["IMG_0001.xmp"].rfind('.')), ".xmp");
  EXPECT_EQ(stemOf(copyOf["MVI_0003.THM"]), stemOf(copyOf["MVI_0003.MOV"]));
  EXPECT_EQ(stemOf(copyOf["IMG_0002.XMP"]), stemOf(copyOf["IMG_0002.CR3"]));
  // Three files numbered 001-003: the sidecars took no numbers.
  std::set<std::string> stems;
  for (const auto& [source, copy] : copyOf) stems.insert(copy.substr(copy.rfind('/') + 1, 8));
  EXPECT_EQ(stems, (std::set<std::string>{"shot_001", "shot_002", "shot_003"}));
}

TEST_F(SidecarImport, ASharedSidecarStaysWhileOneOfItsPhotosStays) {
  // Only the JPEGs: the shared XMP travels with IMG_0002.JPG, but IMG_0002.CR3 stays on the card.
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "jpeg", "--delete-after", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(ReadFile(dir / "dest/IMG_0002.XMP"), RandomBytes(800, 5));
  EXPECT_FALSE(PathExists(card + "IMG_0002.JPG"));
  EXPECT_TRUE(PathExists(card + "IMG_0002.CR3"));
  EXPECT_TRUE(PathExists(card + "IMG_0002.XMP"));
  EXPECT_TRUE(PathExists(card + "IMG_0001.xmp"));  // its photo was not imported
  EXPECT_FALSE(PathExists(dir / "dest/IMG_0001.xmp"));
}

TEST_F(SidecarImport, ASidecarWhoseNameIsTakenFailsAndNothingIsDeleted) {
  // Another file already holds the name the THM's copy must have.
  WriteFile(dir / "dest/MVI_0003.THM", "someone else's");
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "video", "--delete-after", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["copied"], 1);
  EXPECT_EQ(j["failed"], 1);
  EXPECT_EQ(ReadFile(dir / "dest/MVI_0003.THM"), "someone else's");
  EXPECT_FALSE(PathExists(dir / "dest/MVI_0003_2.THM"));
  EXPECT_TRUE(PathExists(card + "MVI_0003.MOV"));
  EXPECT_TRUE(PathExists(card + "MVI_0003.THM"));
}

TEST_F(SidecarImport, ClearingTheCardTakesEachPhotosOwnSidecarsAlong) {
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "raw,jpeg,video", "--clear-card", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  for (const char* gone : {"IMG_0001.CR3", "IMG_0001.xmp", "IMG_0002.CR3", "IMG_0002.JPG", "IMG_0002.XMP",
                           "MVI_0003.MOV", "MVI_0003.THM"}) {
    EXPECT_FALSE(PathExists(card + gone)) << gone;
  }
  // A sidecar of no file is left on the card.
  EXPECT_TRUE(PathExists(card + "IMG_0009.xmp"));
}

// A sidecar leaves the card once every file it belongs to has left it, by delete-after and by
// clearing the card alike: IMG_0001.xmp has one owner, IMG_0002.XMP two (the RAW and the JPEG).
TEST_F(SidecarImport, ASharedSidecarLeavesOnlyWithAllItsPhotos) {
  struct Case {
    const char* kinds;
    const char* action;
    bool sharedGoes;  // IMG_0002.XMP
    int exitCode;
  };
  const Case cases[] = {
      {"raw,jpeg,video", "--delete-after", true, 0},
      {"raw,jpeg,video", "--clear-card", true, 0},
      // The JPEG is not imported and stays, so its XMP stays; clearing fails on the JPEG.
      {"raw,video", "--delete-after", false, 0},
      {"raw,video", "--clear-card", false, 6},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kinds) + " " + c.action);
    const std::string root = dir / ("case" + std::to_string(++n));  // its own card and catalog
    Populate(root);
    const auto r = Cli({"import", root + "/card", root + "/dest", "--kinds", c.kinds, c.action, "--json"}, root);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["failed"], 0);
    EXPECT_FALSE(PathExists(card + "IMG_0001.CR3"));
    EXPECT_FALSE(PathExists(card + "IMG_0001.xmp"));  // one owner, gone with it
    EXPECT_FALSE(PathExists(card + "IMG_0002.CR3"));
    EXPECT_EQ(PathExists(card + "IMG_0002.JPG"), !c.sharedGoes);
    EXPECT_EQ(PathExists(card + "IMG_0002.XMP"), !c.sharedGoes);
    EXPECT_EQ(ReadFile(root + "/dest/IMG_0002.XMP"), RandomBytes(800, 5));
    EXPECT_TRUE(PathExists(card + "IMG_0009.xmp"));
  }
}

// Cleared after an earlier import: each file is proven against the catalog's copy at the moment
// of the delete, and a shared sidecar whose copy is gone stays although both its photos go.
TEST_F(SidecarImport, ASharedSidecarWhoseCopyIsGoneStaysWhenTheCardIsCleared) {
  const auto first = Cli({"import", dir / "card", dir / "dest", "--kinds", "raw,jpeg,video", "--json"});
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  ASSERT_EQ(::unlink((dir / "dest/IMG_0002.XMP").c_str()), 0);
  WriteFile(card + "IMG_0004.CR3", RandomBytes(30000, 10));  // something new to import
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "raw,jpeg,video", "--exclude-imported",
                      "--clear-card", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  for (const char* gone : {"IMG_0001.CR3", "IMG_0001.xmp", "IMG_0002.CR3", "IMG_0002.JPG", "IMG_0004.CR3",
                           "MVI_0003.MOV", "MVI_0003.THM"}) {
    EXPECT_FALSE(PathExists(card + gone)) << gone;
  }
  EXPECT_TRUE(PathExists(card + "IMG_0002.XMP"));
  EXPECT_FALSE(PathExists(dir / "dest/IMG_0002.XMP"));
}

// A camera over libgphoto2's "Directory Browse" driver: its sidecars come along the same way
// (the driver lists WAV and THM files; it leaves XMP and HEIF files out of its listings).
TEST(SidecarDeviceImport, ACamerasSidecarsTravelWithItsFiles) {
  TempDir dir;
  WriteFile(dir / "cam/DCIM/100X/DSC_0001.NEF", RandomBytes(5000, 1));
  WriteFile(dir / "cam/DCIM/100X/DSC_0001.WAV", RandomBytes(300, 2));
  WriteFile(dir / "cam/DCIM/100X/MVI_0002.AVI", RandomBytes(4000, 3));
  WriteFile(dir / "cam/DCIM/100X/MVI_0002.THM", RandomBytes(200, 4));
  OstrelTest::MakeDirs(dir / "dest");
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir / "data"},
                                                  {"XDG_CONFIG_HOME", dir / "config"},
                                                  {"OSTREL_GPHOTO_DEVICES", "Directory Browse@disk:" + dir / "cam"}};
  const auto devices = OstrelTest::RunProcess({OSTREL_CLI, "devices", "--json"}, env);
  ASSERT_EQ(devices.exitCode, 0) << devices.err;
  const auto list = nlohmann::json::parse(devices.out);
  ASSERT_EQ(list.size(), 1u);
  const auto r = OstrelTest::RunProcess(
      {OSTREL_CLI, "import", list[0]["path"].get<std::string>(), dir / "dest", "--kinds", "raw,video", "--json"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["copied"], 4);
  EXPECT_EQ(ReadFile(dir / "dest/DSC_0001.WAV"), RandomBytes(300, 2));
  EXPECT_EQ(ReadFile(dir / "dest/MVI_0002.THM"), RandomBytes(200, 4));
}

// The delete itself: a sidecar whose copy no longer stands stays on the card, and a sidecar never
// goes while its photo stays.
TEST_F(SidecarImport, ASidecarGoesOnlyAfterItsPhotoAndOnlyWhileItsCopyStands) {
  const auto r = Cli({"import", dir / "card", dir / "dest", "--kinds", "video", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const auto identity = [](const std::string& p) { return OstrelImport::IdentityOfPath(p); };
  std::vector<OstrelImport::ProvenCopy> proven(2);
  proven[0].Item = OstrelPhotos::CopyItem{card + "MVI_0003.MOV", "MVI_0003.MOV", 40000, 0};
  proven[1].Item = OstrelPhotos::CopyItem{card + "MVI_0003.THM", "MVI_0003.THM", 700, 0};
  proven[1].Item.TravelsWith = card + "MVI_0003.MOV";
  for (size_t i = 0; i < 2; ++i) {
    proven[i].ContentSha256 = "x";
    proven[i].Source = identity(proven[i].Item.SourcePath);
    proven[i].Main.Path = dir / ("dest/" + proven[i].Item.FileName);
    proven[i].Main.Identity = identity(proven[i].Main.Path);
  }
  ASSERT_TRUE(OstrelImport::WhyNotStillProven(proven[0], false).empty());
  // The clip's copy is no longer the one verified: the clip stays, and so does its THM although
  // the THM's copy stands.
  const OstrelImport::FileIdentity verified = proven[0].Main.Identity;
  proven[0].Main.Identity.Inode += 1;
  const auto kept = OstrelImport::DeleteProvenSources(dir / "card", dir / "dest", proven, false);
  EXPECT_EQ(kept.Deleted, 0u);
  ASSERT_EQ(kept.Entries.size(), 1u);  // the THM that stays is not listed
  EXPECT_TRUE(PathExists(card + "MVI_0003.MOV"));
  EXPECT_TRUE(PathExists(card + "MVI_0003.THM"));
  proven[0].Main.Identity = verified;
  // The THM's copy is gone: the clip goes, the THM stays on the card.
  ::unlink((dir / "dest/MVI_0003.THM").c_str());
  const auto clipOnly = OstrelImport::DeleteProvenSources(dir / "card", dir / "dest", proven, false);
  EXPECT_EQ(clipOnly.Deleted, 1u);
  EXPECT_EQ(clipOnly.Status, 0);
  EXPECT_FALSE(PathExists(card + "MVI_0003.MOV"));
  EXPECT_TRUE(PathExists(card + "MVI_0003.THM"));
}

}  // namespace
