// The rename template, capture dates from outside input, and the plan of per-file targets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "naming/capture_date.h"
#include "naming/file_naming_settings.h"
#include "naming/import_plan.h"
#include "naming/rename_template.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr LocalTime kMarch7{2024, 3, 7, 15, 30, 12};
constexpr LocalTime kMarch8{2024, 3, 8, 9, 5, 1};
constexpr LocalTime kMarch9{2024, 3, 9, 23, 59, 59};

std::string Render(const std::string& text, const RenameFacts& facts) {
  const auto tmpl = ParseRenameTemplate(text);
  // ASSERT can't be used in a function that returns a value, so a failed parse is recorded and a
  // marker comes back that no case expects.
  EXPECT_TRUE(tmpl) << text;
  return tmpl ? RenderBaseName(*tmpl, facts) : "<no template>";
}

TEST(RenameTemplate, TokensRenderAsDocumented) {
  RenameFacts facts{"DSC_0042", kMarch7, "NIKON D850", "Wedding", 7};
  // {number} keeps the digits of the original name as they stand, while a width formats their
  // value: 0042 is 42, shown as 42 in two places and as 000042 in six. The day and stored counters
  // render like the plain one, since the number 7 is already settled in the facts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{name}", "DSC_0042"},
      {"{number}", "0042"},
      {"{number:2}", "42"},
      {"{number:6}", "000042"},
      {"{date}", "2024-03-07"},
      {"{date:YYYYMMDD}_{time}", "20240307_153012"},
      {"{date:MM-DD}", "03-07"},
      {"{date:YY_MM_DD}", "24_03_07"},
      {"{seq:4}", "0007"},
      {"{seq:1:day}", "7"},
      {"{seq:3:stored}", "007"},
      {"{model}-{job}", "NIKON D850-Wedding"},
      {"Trip {name}", "Trip DSC_0042"},
      {"img", "img"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Render(text, facts), want) << text;
}

TEST(RenameTemplate, OutsideValuesAreSanitizedAndUnusableNamesGiveNothing) {
  RenameFacts facts{"DSC_0042", kMarch7, "../../etc/passwd", "a/b:c", 1};
  // Separators and colons become underscores, so a model or job name can't add a folder level.
  EXPECT_EQ(Render("{model}", facts), ".._.._etc_passwd");
  EXPECT_EQ(Render("{job}_{seq:2}", facts), "a_b_c_01");
  facts.Model = "  ";
  EXPECT_EQ(Render("{model}", facts), "");  // nothing left: the caller keeps the original name
  facts.Model = "CON";
  EXPECT_EQ(Render("{model}", facts), "");  // a reserved device name
  facts.Model = "..";
  EXPECT_EQ(Render("{model}", facts), "");
  facts.OriginalBase = "IMG";
  EXPECT_EQ(Render("{number}", facts), "");  // no digits
  EXPECT_EQ(Render("{number:3}", facts), "");
  facts.OriginalBase = std::string(400, 'x');
  // The base name is held to 239 bytes, which leaves 16 of the 255 a file name may have for what
  // is added after it.
  EXPECT_LE(Render("{name}", facts).size(), 255u - 16u);
}

TEST(RenameTemplate, ParseErrors) {
  // Widths 0 and 10 are refused, as are two counters of different kinds in one template; doubled
  // braces are no escape for a literal brace.
  for (const std::string text : {"", "{", "}", "{nam}", "{seq}", "{seq:0}", "{seq:10}", "{seq:3:week}",
                                 "{date:DD-MM-YYYY}", "{number:x}", "a/b", "a\\b", "a:b", "{name",
                                 "{seq:2}{seq:2:day}", "{{name}}"}) {
    // Declared inside the loop, so a message left by one template can't satisfy the check for the
    // next.
    std::string error;
    EXPECT_FALSE(ParseRenameTemplate(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(RenameTemplate, ExtensionCaseAndSplit) {
  EXPECT_EQ(ApplyExtensionCase(".Nef", ExtensionCase::Lower), ".nef");
  EXPECT_EQ(ApplyExtensionCase(".jpg", ExtensionCase::Upper), ".JPG");
  EXPECT_EQ(ApplyExtensionCase(".JpG", ExtensionCase::AsIs), ".JpG");
  // Only the last dot splits, and a dot at the start of the name doesn't count as one. The
  // extension keeps its dot.
  EXPECT_EQ(SplitExtension("a.b.NEF"), std::make_pair(std::string("a.b"), std::string(".NEF")));
  EXPECT_EQ(SplitExtension(".profile"), std::make_pair(std::string(".profile"), std::string()));
  EXPECT_FALSE(IsValidFileName(std::string(256, 'a')));
  EXPECT_FALSE(IsValidFileName("aux.jpg"));
  EXPECT_TRUE(IsValidFileName("photo.jpg"));
}

TEST(CaptureDates, HostileAndOrdinaryDates) {
  struct Case {
    std::string text;
    bool ok;
    LocalTime want;
  };
  // Date parts may be joined by colons or by dashes but not by a mix. A date alone means midnight.
  // Trailing spaces are accepted, other trailing text isn't, and 29 February needs a leap year, so
  // it passes for 2024 and fails for 2023.
  const std::vector<Case> cases = {
      {"2024:03:07 15:30:12", true, kMarch7},
      {"2024-03-07 15:30:12", true, kMarch7},
      {"2024:03:07", true, {2024, 3, 7, 0, 0, 0}},
      {"2024:03:07 15:30:12  ", true, kMarch7},
      {"9999:12:31 23:59:59", true, {9999, 12, 31, 23, 59, 59}},
      {"0000:00:00 00:00:00", false, {}},
      {"0000:01:01 00:00:00", false, {}},
      {"    :  :     :  :  ", false, {}},
      {"", false, {}},
      {"2023:02:29 10:00:00", false, {}},
      {"2024:02:29 10:00:00", true, {2024, 2, 29, 10, 0, 0}},
      {"2024:13:01 10:00:00", false, {}},
      {"2024:03:07 24:00:00", false, {}},
      {"2024:03:07 15:30:12/../..", false, {}},
      {"../../:03:07 15:30:12", false, {}},
      {"2024/03/07 15:30:12", false, {}},
      {"2024:03-07 15:30:12", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseExifDateTime(c.text);
    // This has to be fatal: going on after a valid date failed to parse would read an empty
    // optional.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->Year, c.want.Year) << c.text;
      EXPECT_EQ(parsed->Day, c.want.Day) << c.text;
      EXPECT_EQ(parsed->Second, c.want.Second) << c.text;
    }
  }
  EXPECT_FALSE(LocalTimeFromUnixSeconds(0));
  // 253402300800 is the first second of the year 10000 in UTC; two more days put it past year 9999
  // in any time zone.
  EXPECT_FALSE(LocalTimeFromUnixSeconds(253402300800LL + 86400 * 2));  // past year 9999
  EXPECT_FALSE(LocalTimeFromFileTicks(0));
  EXPECT_TRUE(LocalTimeFromUnixSeconds(1709825412));
  // The first plausible one wins; with none, the moment of the import.
  SetLocalClock([] { return kMarch9; });
  EXPECT_EQ(ChooseCaptureTime(std::nullopt, kMarch8).Day, 8);
  EXPECT_EQ(ChooseCaptureTime(LocalTime{0, 1, 1, 0, 0, 0}, std::nullopt).Day, 9);
  SetLocalClock(nullptr);
}

// Files of a small card for the plan; sizes tell them apart on disk.
PlanFile File(const std::string& path, uint64_t size, LocalTime capture, const std::string& model = "D850") {
  PlanFile f;
  f.SourcePath = path;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes
  // the name.
  f.FileName = path.substr(path.find_last_of('/') + 1);
  f.Size = size;
  f.Capture = capture;
  f.Model = model;
  return f;
}

// Dest() only names a folder and doesn't create it. Tests that need something there make it
// themselves; in the others the plan meets a destination that doesn't exist.
class ImportPlanTest : public ::testing::Test {
 protected:
  std::string Dest() const { return temp_ / "dest"; }
  TempDir temp_;
};

TEST_F(ImportPlanTest, ThreeCaptureDaysThreeFoldersPairsShareNameAndSequence) {
  // The list is out of capture order: targets come back in list order, but numbers follow time.
  // The DSC_0001 pair has the earliest moment and gets 001, DSC_0002 gets 002 and the DSC_0003
  // pair 003.
  const std::vector<PlanFile> files = {
      File("/card/DSC_0003.NEF", 30, kMarch9), File("/card/DSC_0003.JPG", 31, kMarch9),
      File("/card/DSC_0001.NEF", 10, kMarch7), File("/card/DSC_0001.JPG", 11, {2024, 3, 8, 0, 0, 1}),
      File("/card/DSC_0002.JPG", 20, kMarch8)};
  DateFolderOptions folders;
  folders.Enabled = true;
  folders.YearFolder = true;
  folders.Folder.DateFormat = 1;
  folders.Folder.Prefix = "Trip";
  folders.Folder.LeftSeparator = 0;
  FileNamingOptions naming;
  naming.Rename = ParseRenameTemplate("{date:YYYYMMDD}-{seq:3}");
  naming.Extension = ExtensionCase::Lower;
  const ImportPlan plan = BuildImportPlan(Dest(), files, folders, naming);
  ASSERT_EQ(plan.Targets.size(), 5u);
  // The pair's earlier moment decides both its folder and its sequence place.
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[0]), Dest() + "/2024/Trip_2024-03-09/20240309-003.nef");
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[1]), Dest() + "/2024/Trip_2024-03-09/20240309-003.jpg");
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[2]), Dest() + "/2024/Trip_2024-03-07/20240307-001.nef");
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[3]), Dest() + "/2024/Trip_2024-03-07/20240307-001.jpg");
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[4]), Dest() + "/2024/Trip_2024-03-08/20240308-002.jpg");
  // One year folder and three day folders. The year folder holds no file directly, hence its count
  // of 0; the JPEG dated 8 March counts under 7 March with its raw file.
  ASSERT_EQ(plan.Folders.size(), 4u);
  EXPECT_EQ(plan.Folders[0].Path, "2024");
  EXPECT_EQ(plan.Folders[0].Files, 0u);
  EXPECT_EQ(plan.Folders[1].Path, "2024/Trip_2024-03-07");
  EXPECT_EQ(plan.Folders[1].Files, 2u);
  for (const auto& f : plan.Folders) EXPECT_TRUE(f.New) << f.Path;
  EXPECT_EQ(plan.Clashes, 0u);
  // Only numbers drawn from the stored counter count here, and {seq:3} doesn't use it.
  EXPECT_EQ(plan.StoredSequenceUsed, 0u);
}

TEST_F(ImportPlanTest, ClashWithOtherContentMovesTheWholePair) {
  ::mkdir(Dest().c_str(), 0755);
  WriteFile(Dest() + "/DSC_0003.NEF", "another photo");  // 13 bytes, not the card's
  WriteFile(Dest() + "/DSC_0004.JPG", std::string(41, 'j'));  // the same size: left to the copy
  const std::vector<PlanFile> files = {File("/card/DSC_0003.NEF", 30, kMarch7), File("/card/DSC_0003.JPG", 31, kMarch7),
                                       File("/card/DSC_0004.JPG", 41, kMarch7),
                                       File("/card/sub/DSC_0004.JPG", 42, kMarch7)};
  const ImportPlan plan = BuildImportPlan(Dest(), files, {}, {});
  EXPECT_EQ(plan.Targets[0].Name, "DSC_0003_2.NEF");
  EXPECT_EQ(plan.Targets[1].Name, "DSC_0003_2.JPG");
  EXPECT_TRUE(plan.Targets[0].Clash && plan.Targets[1].Clash);
  EXPECT_EQ(plan.Targets[2].Name, "DSC_0004.JPG");
  EXPECT_FALSE(plan.Targets[2].Clash);
  // Same name from another source folder: the import's own earlier file holds it.
  EXPECT_EQ(plan.Targets[3].Name, "DSC_0004_2.JPG");
  EXPECT_EQ(plan.Clashes, 3u);
  ASSERT_EQ(plan.Folders.size(), 1u);
  // Without date folders the destination itself is the one folder, and it was made above, so it
  // isn't new.
  EXPECT_FALSE(plan.Folders[0].New);
  EXPECT_EQ(plan.Folders[0].Files, 4u);
}

// A pair at the length limit whose raw file's name is taken: both move to one suffixed name that
// fits, the stem cut alike and the extensions kept.
TEST_F(ImportPlanTest, ALongPairMovesTogetherUnderOneShortenedStem) {
  ::mkdir(Dest().c_str(), 0755);
  const std::string stem(250, 'p');  // the JPEG's name is 255 bytes, the most there is
  WriteFile(Dest() + "/" + stem + ".NEF", "another photo");
  const std::vector<PlanFile> files = {File("/card/" + stem + ".NEF", 30, kMarch7),
                                       File("/card/" + stem + ".JPEG", 31, kMarch7)};
  const ImportPlan plan = BuildImportPlan(Dest(), files, {}, {});
  const std::string& raw = plan.Targets[0].Name;
  const std::string& jpeg = plan.Targets[1].Name;
  EXPECT_TRUE(plan.Targets[0].Clash && plan.Targets[1].Clash);
  EXPECT_LE(raw.size(), 255u);
  EXPECT_LE(jpeg.size(), 255u);
  EXPECT_EQ(raw, SuffixedFileName(stem, 1, ".NEF"));
  EXPECT_EQ(raw.substr(raw.size() - 6), "_2.NEF");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 7), "_2.JPEG");
  // Cut separately to fit 255 bytes, the raw file's stem could keep 249 bytes and the JPEG's only
  // 248, and the pair would fall apart. The names are therefore compared without their extensions
  // of 4 and 5 bytes.
  EXPECT_EQ(raw.substr(0, raw.size() - 4), jpeg.substr(0, jpeg.size() - 5));
}

TEST_F(ImportPlanTest, TemplateWithoutSequenceClashesWithinTheImport) {
  FileNamingOptions naming;
  // All three files render to one name. Nothing is on disk, so the clashes come from names this
  // same plan has already given out.
  naming.Rename = ParseRenameTemplate("{date}");
  const std::vector<PlanFile> files = {File("/c/A.JPG", 1, kMarch7), File("/c/B.JPG", 2, kMarch7),
                                       File("/c/C.JPG", 3, kMarch7)};
  const ImportPlan plan = BuildImportPlan(Dest(), files, {}, naming);
  EXPECT_EQ(plan.Targets[0].Name, "2024-03-07.JPG");
  EXPECT_EQ(plan.Targets[1].Name, "2024-03-07_2.JPG");
  EXPECT_EQ(plan.Targets[2].Name, "2024-03-07_3.JPG");
}

TEST_F(ImportPlanTest, SequencesPerDayAndStored) {
  const std::vector<PlanFile> files = {File("/c/A.JPG", 1, kMarch8), File("/c/B.JPG", 2, kMarch7),
                                       File("/c/C.JPG", 3, {2024, 3, 8, 10, 0, 0})};
  FileNamingOptions naming;
  naming.Rename = ParseRenameTemplate("{seq:2:day}");
  ImportPlan plan = BuildImportPlan(Dest(), files, {}, naming);
  // 7 March's first file and 8 March's first share "01" in one folder: the later one moves on.
  EXPECT_EQ(plan.Targets[0].Name, "01.JPG");
  // Numbers follow capture time, but names are claimed in list order: A stands first in the list
  // and keeps 01, so B, though a day earlier, gets the suffix.
  EXPECT_EQ(plan.Targets[1].Name, "01_2.JPG");
  EXPECT_TRUE(plan.Targets[1].Clash);
  EXPECT_EQ(plan.Targets[2].Name, "02.JPG");
  naming.Rename = ParseRenameTemplate("P{seq:4:stored}");
  naming.StoredSequenceStart = 41;
  plan = BuildImportPlan(Dest(), files, {}, naming);
  EXPECT_EQ(plan.Targets[1].Name, "P0041.JPG");
  EXPECT_EQ(plan.Targets[0].Name, "P0042.JPG");
  EXPECT_EQ(plan.Targets[2].Name, "P0043.JPG");
  // 41, 42 and 43 were given out in capture order, so once the store is advanced by 3 the next
  // number is 44.
  EXPECT_EQ(plan.StoredSequenceUsed, 3u);
}

TEST_F(ImportPlanTest, HostileValuesNeverLeaveTheDestination) {
  FileNamingOptions naming;
  naming.Rename = ParseRenameTemplate("{model}");
  naming.Job = "../x";
  DateFolderOptions folders;
  folders.Enabled = true;
  folders.Folder.Prefix = "bad/../prefix ";  // no usable folder name: the bare date
  folders.Folder.LeftSeparator = 3;
  const std::vector<PlanFile> files = {File("/c/A.JPG", 1, kMarch7, "../../../../tmp/evil"),
                                       File("/c/B.JPG", 2, {9999, 12, 31, 0, 0, 0}, "NUL"),
                                       File("/c/C.JPG", 3, kMarch7, "")};
  const ImportPlan plan = BuildImportPlan(Dest(), files, folders, naming);
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[0]), Dest() + "/2024_03_07/.._.._.._.._tmp_evil.JPG");
  // NUL is a reserved device name and the last file has no model, so both keep their original base
  // names.
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[1]), Dest() + "/9999_12_31/B.JPG");
  EXPECT_EQ(TargetPath(Dest(), plan.Targets[2]), Dest() + "/2024_03_07/C.JPG");
  // The year folder is off, so Folder is a single name and can be checked as one.
  for (const auto& t : plan.Targets) {
    EXPECT_TRUE(IsValidFolderName(t.Folder)) << t.Folder;
    EXPECT_TRUE(IsValidFileName(t.Name)) << t.Name;
  }
}

TEST(DateFolderNames, TemplateParts) {
  NamingTemplate t;
  t.DateFormat = 2;
  EXPECT_EQ(DateFolderName(t, kMarch7, "5"), "20240307");  // number omitted by default
  t.OmitTrailingNumber = false;
  t.Suffix = "Alps";
  t.RightSeparator = 1;
  // The suffix follows the date after separator 1, a dash, and the number comes last, padded to
  // three digits.
  EXPECT_EQ(DateFolderName(t, kMarch7, "5"), "20240307-Alps_005");
  // One unusable part drops the whole template, not just that part.
  t.Suffix = "Alps.";
  EXPECT_EQ(DateFolderName(t, kMarch7, ""), "20240307");  // ends in a dot: the bare date
}

TEST(FileNamingSettingsStore, StoredSequenceAdvancesAndRoundTrips) {
  TempDir temp;
  ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  EXPECT_EQ(LoadFileNamingSettings().NextSequence, 1u);
  AdvanceStoredSequence(5);
  EXPECT_EQ(LoadFileNamingSettings().NextSequence, 6u);
  AdvanceStoredSequence(0);
  EXPECT_EQ(LoadFileNamingSettings().NextSequence, 6u);
  FileNamingSettings s;
  s.DateFolders = true;
  s.Template = "{name}";
  s.Extension = ExtensionCase::Upper;
  s.JobCode = "J1";
  SaveFileNamingSettings(s);
  const FileNamingSettings back = LoadFileNamingSettings();
  EXPECT_TRUE(back.DateFolders);
  EXPECT_EQ(back.Template, "{name}");
  EXPECT_EQ(back.Extension, ExtensionCase::Upper);
  EXPECT_EQ(back.JobCode, "J1");
  // s was never given a sequence number, yet the counter is still 6: saving the settings must not
  // wind it back, or numbers would be handed out twice.
  EXPECT_EQ(back.NextSequence, 6u);
}

}  // namespace
}  // namespace OstrelImport
