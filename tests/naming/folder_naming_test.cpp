/*
 * Checks how an import folder's name is composed from a naming template and a clock, and how the
 * number in that name carries over from one import to the next. The first tests pass templates and
 * series directly to the composing, signature, numbering and name-checking functions. The fixture
 * tests go through stored settings instead: a template is saved, a target folder is resolved from
 * it, and the series is advanced afterwards, which writes the next number, date and base back.
 * Resolving has to come before advancing, because the advance works from the name and folder that
 * were resolved. Names that cannot be used end in a dated default folder.
 */
#include "naming/folder_naming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "naming/import_target.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Month and day have one digit, so a format that forgot to pad with zeros would show up in the
// expected names.
constexpr LocalTime kMarch7{2024, 3, 7, 15, 30, 12};

NamingTemplate Defaults() { return NamingTemplate{}; }

// A fresh settings store and home per test, and a clock fixed at 7 March 2024 15:30:12.
class NamingTest : public ::testing::Test {
 protected:
  // Both variables must point into the temporary folder before a test touches a setting or asks
  // for the Pictures folder, otherwise the real profile would be used.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    ::setenv("HOME", (temp_ / "home").c_str(), 1);
    SetClock(kMarch7);
  }
  // The clock is set through a free function and not held by the fixture, so it is taken out here
  // before the next test.
  void TearDown() override { SetLocalClock(nullptr); }
  void SetClock(LocalTime time) {
    // The time is captured by value because the clock is called long after the parameter of
    // SetClock is gone.
    SetLocalClock([time] { return time; });
  }
  // What the naming dialog writes when it saves a template.
  void SaveTemplate(const std::string& prefix, int32_t left, int32_t middle, int32_t dateFormat,
                    const std::string& number, bool omit, bool increment) {
    // Loading ignores the prefix text while this flag is off, so the flag follows whether there is
    // a text.
    SetFolderNamingPrefixCustom(!prefix.empty());
    SetFolderNamingPrefixText(prefix);
    SetFolderNamingSuffixCustom(false);
    SetFolderNamingLeftSeparator(left);
    SetFolderNamingMiddleToken(middle);
    // Without a suffix this separator does not appear in the name, but its code is still part of
    // the series base, as the 3 in "Trip|0|1|1|3|".
    SetFolderNamingRightSeparator(3);
    SetFolderNamingDateFormat(dateFormat);
    SetFolderNamingNumberSeparator(0);
    SetFolderNamingTrailingNumber(number);
    SetFolderNamingNumberLength(3);
    SetFolderNamingOmitTrailingNumber(omit);
    SetFolderNamingIncrementTrailingNumber(increment);
  }

  TempDir temp_;
};

TEST(FolderNamingDates, EveryFormatAndTheFallback) {
  // Codes 0 to 14 are the known formats. The last three entries lie just above, below and far
  // outside that range and must give the same result as format 0.
  const std::vector<std::pair<int32_t, std::string>> formats = {
      {0, "2024_03_07"},  {1, "2024-03-07"},  {2, "20240307"},
      {3, "24_03_07"},    {4, "24-03-07"},    {5, "240307"},
      {6, "03_07_2024"},  {7, "03-07-2024"},  {8, "03072024"},
      {9, "03_07_24"},    {10, "03-07-24"},   {11, "030724"},
      {12, "03_07"},      {13, "03-07"},      {14, "0307"},
      {15, "2024_03_07"}, {-1, "2024_03_07"}, {std::numeric_limits<int32_t>::max(), "2024_03_07"},
  };
  for (const auto& [format, expected] : formats) {
    EXPECT_EQ(FormatNamingDate(kMarch7, format), expected) << format;
  }
  // A two-digit year keeps its leading zero: 2005 becomes "05". Here month and day cannot be
  // mistaken for each other either, since 31 is no month.
  EXPECT_EQ(FormatNamingDate(LocalTime{2005, 12, 31, 0, 0, 0}, 5), "051231");
  EXPECT_EQ(DefaultJobName(kMarch7), "Ostrel_07.03.2024");
}

TEST(FolderNamingCompose, EdgeCasesOfTheTemplate) {
  struct Case {
    const char* what;
    NamingTemplate tmpl;
    std::string expected;
  };
  // Starts from the defaults and applies one change, so a case lists just the fields that differ.
  auto with = [](auto change) {
    NamingTemplate t = Defaults();
    change(t);
    return t;
  };
  const std::vector<Case> cases = {
      {"all defaults: the bare date", Defaults(), "2024_03_07"},
      {"date and time, format 2", with([](NamingTemplate& t) {
         // Middle token 2 appends the time, joined with the separator the date format itself uses:
         // none for format 2, a hyphen for format 1, an underscore for format 12.
         t.MiddleToken = 2;
         t.DateFormat = 2;
       }),
       "20240307153012"},
      {"date and time, format 1", with([](NamingTemplate& t) {
         t.MiddleToken = 2;
         t.DateFormat = 1;
       }),
       "2024-03-07-153012"},
      {"date and time, format 12", with([](NamingTemplate& t) {
         t.MiddleToken = 2;
         t.DateFormat = 12;
       }),
       "03_07_153012"},
      {"unknown middle token is the date", with([](NamingTemplate& t) { t.MiddleToken = 7; }),
       "2024_03_07"},
      {"number middle token ignores the stored number", with([](NamingTemplate& t) {
         // As the middle token the number comes from the series, which is empty here and so starts
         // at 1. Padded to four digits that is "0001", whatever the stored "42" says.
         t.MiddleToken = 0;
         t.NumberLength = 4;
         t.TrailingNumber = "42";
       }),
       "0001"},
      {"number middle token with length 0", with([](NamingTemplate& t) {
         t.MiddleToken = 0;
         t.NumberLength = 0;
       }),
       "1"},
      {"leading zeros kept beyond the length", with([](NamingTemplate& t) {
         // The length is a minimum and never cuts: "0042" has four digits and stays whole although
         // the length is 2.
         t.OmitTrailingNumber = false;
         t.TrailingNumber = "0042";
         t.NumberLength = 2;
       }),
       "2024_03_07_0042"},
      {"short number padded", with([](NamingTemplate& t) {
         t.OmitTrailingNumber = false;
         t.TrailingNumber = "7";
       }),
       "2024_03_07_007"},
      {"no digits: no number and no separator", with([](NamingTemplate& t) {
         t.OmitTrailingNumber = false;
         t.TrailingNumber = "";
       }),
       "2024_03_07"},
      {"empty prefix drops the left separator", with([](NamingTemplate& t) {
         // Separators belong to their neighbours. With neither prefix nor suffix, both the left
         // and the right one vanish, while the number still brings its own underscore.
         t.LeftSeparator = 0;
         t.RightSeparator = 1;
         t.OmitTrailingNumber = false;
         t.TrailingNumber = "1";
       }),
       "2024_03_07_001"},
      {"prefix, suffix and every separator", with([](NamingTemplate& t) {
         // Shows the full order: prefix, left separator, date, right separator, suffix, number
         // separator, number. Code 2 is a space and code 1 a hyphen.
         t.Prefix = "Trip";
         t.LeftSeparator = 2;
         t.Suffix = "Alps";
         t.RightSeparator = 1;
         t.NumberSeparator = 1;
         t.OmitTrailingNumber = false;
         t.TrailingNumber = "5";
       }),
       "Trip 2024_03_07-Alps-005"},
      {"separator code out of range is nothing", with([](NamingTemplate& t) {
         t.Prefix = "A";
         t.LeftSeparator = -5;
         t.Suffix = "B";
         t.RightSeparator = 9;
       }),
       "A2024_03_07B"},
  };
  // The empty series means nothing was imported before, so stored numbers are taken as they are
  // and do not restart.
  for (const Case& c : cases) {
    EXPECT_EQ(ComposeFolderName(c.tmpl, kMarch7, NamingSeries{}), c.expected) << c.what;
  }
  // A damaged width pads no further than one file name can hold (255 bytes).
  NamingTemplate wide = Defaults();
  wide.MiddleToken = 0;
  wide.NumberLength = std::numeric_limits<int32_t>::max();
  // 254 zeros and the digit 1 make exactly 255 bytes.
  EXPECT_EQ(ComposeFolderName(wide, kMarch7, NamingSeries{}), std::string(254, '0') + "1");
}

TEST(FolderNamingSignature, BaseLeavesOutTheDateFormatForTheNumberToken) {
  NamingTemplate t = Defaults();
  t.Prefix = "Trip";
  t.LeftSeparator = 0;
  t.DateFormat = 1;
  const NamingSignature s = MakeNamingSignature(t, kMarch7);
  EXPECT_EQ(s.Date, "2024-03-07");
  // The base joins prefix, left separator, middle token, date format, right separator and suffix
  // with bars. The last field is empty here, hence the bar at the end.
  EXPECT_EQ(s.Base, "Trip|0|1|1|3|");
  t.MiddleToken = 0;
  t.Suffix = "x";
  EXPECT_EQ(MakeNamingSignature(t, kMarch7).Base, "Trip|0|0|3|x");
  // Minus one wraps to 4294967295. Unlike token 0, this unknown token keeps the date format in the
  // base, in line with its being composed as a date.
  t.MiddleToken = static_cast<uint32_t>(-1);  // a negative stored token shows as unsigned
  EXPECT_EQ(MakeNamingSignature(t, kMarch7).Base, "Trip|0|4294967295|1|3|x");
}

TEST(FolderNamingSeries, TheNumberContinuesUnlessBothDayAndTemplateChanged) {
  NamingTemplate t = Defaults();
  t.Prefix = "Trip";
  t.LeftSeparator = 0;
  t.DateFormat = 1;
  t.OmitTrailingNumber = false;
  t.IncrementTrailingNumber = true;
  t.TrailingNumber = "6";
  const std::string base = "Trip|0|1|1|3|";
  struct Case {
    const char* what;
    NamingSeries series;
    std::string expected;
  };
  // The number restarts at "1" when both the stored date and the stored base differ from today's.
  // One match is enough to keep "6", and an empty series does not count as a change. Results are
  // not padded yet; that happens when the name is composed.
  const std::vector<Case> cases = {
      {"no series yet", {"", ""}, "6"},
      {"same day, new template", {"2024-03-07", "Hike|0|1|1|3|"}, "6"},
      {"new day, same template", {"2024-03-06", base}, "6"},
      {"new day and new template", {"2024-03-06", "Hike|0|1|1|3|"}, "1"},
      {"comparison is case-sensitive", {"2024-03-06", "trip|0|1|1|3|"}, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveTrailingNumber(t, c.series, kMarch7), c.expected) << c.what;
  }
  // Both parts differ, so this series would restart the number. Switching increment off, or omit
  // on, must each prevent that on its own.
  const NamingSeries stale{"2024-03-06", "Hike|0|1|1|3|"};
  t.IncrementTrailingNumber = false;
  EXPECT_EQ(ResolveTrailingNumber(t, stale, kMarch7), "6") << "increment off";
  t.IncrementTrailingNumber = true;
  t.OmitTrailingNumber = true;
  EXPECT_EQ(ResolveTrailingNumber(t, stale, kMarch7), "6") << "omit on";
}

TEST(FolderNamingCheck, RejectedAndAcceptedNames) {
  // The literal with \x01 is split because the hex escape would otherwise swallow the following b.
  // The string with a zero byte needs its explicit length, or it would end after the a. Device
  // names are refused in any letter case, and also when just the part before the first dot
  // matches, as in "AUX.tar.gz".
  const std::vector<std::string> rejected = {"",
                                             ".",
                                             "..",
                                             " lead",
                                             "trail ",
                                             "trail.",
                                             "a\x01"
                                             "b",
                                             std::string("a\0b", 3),
                                             "tab\there",
                                             "a\"b",
                                             "a*b",
                                             "a/b",
                                             "a:b",
                                             "a<b",
                                             "a>b",
                                             "a?b",
                                             "a\\b",
                                             "a|b",
                                             "CON",
                                             "con",
                                             "con.txt",
                                             "Lpt3",
                                             "aux",
                                             "AUX.tar.gz",
                                             "nul",
                                             "PRN",
                                             "com1",
                                             "COM9",
                                             "lpt9.x"};
  for (const std::string& name : rejected) EXPECT_FALSE(IsValidFolderName(name)) << name;
  // Near misses of the device names: the whole stem has to match, so "COM0", "LPT10" and "COM1x"
  // pass. Dots at the start or in the middle and letters outside ASCII are fine too.
  const std::vector<std::string> accepted = {
      "CON1",    "COM0", "LPT10",     "conference", "auxiliary.txt", "Trip_2024-03-07_005",
      ".hidden", "a b",  "Лето 2024", "x.y",        "a..b",          "COM1x"};
  for (const std::string& name : accepted) EXPECT_TRUE(IsValidFolderName(name)) << name;
}

TEST_F(NamingTest, NoSavedTemplateGivesAnEmptyNameAndTheDefaultJobFolder) {
  SetFolderNamingPrefixText("Ignored");  // text alone does not make a saved template
  const ImportFolderName name = BuildImportFolderName();
  EXPECT_EQ(name.Name, "");
  EXPECT_EQ(name.SeriesDate, "");
  EXPECT_EQ(name.SeriesBase, "");
  EXPECT_EQ(name.Number, 0u);
  const NamedImportTarget target = ResolveNamedImportTarget("/dest", "/backup");
  EXPECT_EQ(target.DestinationFolder, "/dest/Ostrel_07.03.2024");
  EXPECT_EQ(target.BackupFolder, "/backup/Ostrel_07.03.2024");
  // Even a successful import advances nothing here, because the name carries no series.
  EXPECT_FALSE(AdvanceSeriesAfterImport(target.FolderName, target.DestinationFolder, true));
}

TEST_F(NamingTest, ATemplateSavedWithDefaultsGivesTheBareDate) {
  // Writing the flag is enough to make a saved template, even with the value false.
  SetFolderNamingPrefixCustom(false);
  const ImportFolderName name = BuildImportFolderName();
  EXPECT_EQ(name.Name, "2024_03_07");
  // The series date keeps its hyphens although the template writes the date with underscores, so
  // changing the format does not look like a new day.
  EXPECT_EQ(name.SeriesDate, "2024-03-07");
  EXPECT_EQ(name.SeriesBase, "|3|1|0|3|");
  EXPECT_EQ(name.Number, 0u);  // "000"
  EXPECT_EQ(ResolveNamedImportTarget("/dest", "").DestinationFolder, "/dest/2024_03_07");
}

TEST_F(NamingTest, LoadingTheTemplateFiltersDigitsAndHonoursTheCustomFlags) {
  SetFolderNamingPrefixCustom(false);
  SetFolderNamingPrefixText("Trip");
  SetFolderNamingSuffixCustom(true);
  SetFolderNamingSuffixText("Alps");
  SetFolderNamingTrailingNumber("a1b2");
  NamingTemplate t = LoadNamingTemplate();
  // The stored text "Trip" is ignored while its custom flag is off; the suffix has its flag on and
  // is used.
  EXPECT_EQ(t.Prefix, "");
  EXPECT_EQ(t.Suffix, "Alps");
  EXPECT_EQ(t.TrailingNumber, "12");
  SetFolderNamingTrailingNumber("none");
  EXPECT_EQ(LoadNamingTemplate().TrailingNumber, "");
}

// The life of a series over three days, through the settings as the import uses them.
TEST_F(NamingTest, ThreeDaySeriesLife) {
  SaveTemplate("Trip", 0, 1, 1, "5", /*omit=*/false, /*increment=*/true);
  // Plays one import: resolve the folder, then advance with that same result. The advance stores
  // the next number, so calling this twice gives two different numbers.
  auto importOnce = [](const std::string& root) {
    const NamedImportTarget target = ResolveNamedImportTarget(root, "");
    EXPECT_TRUE(AdvanceSeriesAfterImport(target.FolderName, target.DestinationFolder, true));
    return target.DestinationFolder;
  };

  EXPECT_EQ(importOnce("/d"), "/d/Trip_2024-03-07_005");
  // The next number is stored without padding; "005" in the name comes from the length of 3.
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "6");
  EXPECT_EQ(GetFolderNamingLastSeriesDate(), "2024-03-07");
  EXPECT_EQ(GetFolderNamingLastSeriesBase(), "Trip|0|1|1|3|");

  SetClock(LocalTime{2024, 3, 8, 9, 0, 0});
  // The day changed but the template did not, so the count goes on with 6.
  EXPECT_EQ(importOnce("/d"), "/d/Trip_2024-03-08_006");
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "7");
  EXPECT_EQ(GetFolderNamingLastSeriesDate(), "2024-03-08");

  SetClock(LocalTime{2024, 3, 9, 9, 0, 0});
  // Now both day and template differ from the stored series, so the 7 is dropped and the number
  // restarts at 1, leaving 2 for the next import.
  SetFolderNamingPrefixText("Hike");
  EXPECT_EQ(importOnce("/d"), "/d/Hike_2024-03-09_001");
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "2");
  EXPECT_EQ(GetFolderNamingLastSeriesDate(), "2024-03-09");
  EXPECT_EQ(GetFolderNamingLastSeriesBase(), "Hike|0|1|1|3|");
}

TEST_F(NamingTest, NumbersAtAndBeyondTheSixtyFourBitEdge) {
  struct Case {
    std::string stored;
    uint64_t number;
    std::string writtenAfter;  // empty: nothing written
  };
  // A number of 0 means there is nothing to advance. It results from "000" as well as from values
  // above 18446744073709551615, while the largest value itself is read but has no successor.
  // Leading zeros do not count towards the limit: the 27 digits ending in 7 are simply 7.
  const std::vector<Case> cases = {
      {"0042", 42, "43"},
      {"000", 0, ""},
      {"18446744073709551614", 18446744073709551614ull, "18446744073709551615"},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max(), ""},
      {"18446744073709551616", 0, ""},
      {"99999999999999999999999", 0, ""},
      {"000000000000000000000000007", 7, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SaveTemplate("", 3, 1, 0, c.stored, false, true);
    // An earlier case may have stored a base, which would break the check below that a case
    // without an advance leaves it empty.
    SetFolderNamingLastSeriesDate("");
    SetFolderNamingLastSeriesBase("");
    const ImportFolderName name = BuildImportFolderName();
    // The name carries the digits as stored, even when they do not fit into 64 bits. The size
    // check keeps the unsigned subtraction from wrapping for strings longer than three.
    EXPECT_EQ(name.Name, "2024_03_07_" +
                             (c.stored.size() < 3 ? std::string(3 - c.stored.size(), '0') : "") +
                             c.stored);
    EXPECT_EQ(name.Number, c.number);
    AdvanceNamingSeries(name.SeriesDate, name.SeriesBase, name.Number);
    if (c.writtenAfter.empty()) {
      EXPECT_EQ(GetFolderNamingTrailingNumber(), c.stored);
      EXPECT_EQ(GetFolderNamingLastSeriesBase(), "");
    } else {
      EXPECT_EQ(GetFolderNamingTrailingNumber(), c.writtenAfter);
      EXPECT_EQ(GetFolderNamingLastSeriesBase(), "|3|1|0|3|");
    }
  }
}

TEST_F(NamingTest, TheSeriesAdvancesOnlyWhenEveryConditionHolds) {
  SaveTemplate("Trip", 0, 1, 1, "5", false, true);
  // Three calls, each with one condition missing: the base, then increment switched on, then omit
  // switched off. Any of them going through would have turned the 5 into 6.
  AdvanceNamingSeries("2024-03-07", "", 5);  // no base
  SetFolderNamingIncrementTrailingNumber(false);
  AdvanceNamingSeries("2024-03-07", "b", 5);
  SetFolderNamingIncrementTrailingNumber(true);
  SetFolderNamingOmitTrailingNumber(true);
  AdvanceNamingSeries("2024-03-07", "b", 5);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "5");
  // Looks for the key itself, since an empty value that had been written would read the same as
  // none.
  EXPECT_FALSE(HasKey("FolderNamingLastSeriesBase"));

  SetFolderNamingOmitTrailingNumber(false);
  // Resolves to "/d/Trip_2024-03-07_005". The calls below pass a failed result or a folder that
  // does not end in this name, and the last one shows that the refusals left the series ready to
  // advance.
  const NamedImportTarget target = ResolveNamedImportTarget("/d", "");
  EXPECT_FALSE(AdvanceSeriesAfterImport(target.FolderName, target.DestinationFolder, false))
      << "failed run";
  EXPECT_FALSE(AdvanceSeriesAfterImport(target.FolderName, "/d", true)) << "no subfolder";
  EXPECT_FALSE(AdvanceSeriesAfterImport(target.FolderName, "/d/Ostrel_07.03.2024", true))
      << "fallback name";
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "5");
  EXPECT_TRUE(AdvanceSeriesAfterImport(target.FolderName, target.DestinationFolder, true));
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "6");
}

TEST_F(NamingTest, UnusableComposedNamesFallBackToTheDefaultJobName) {
  struct Case {
    const char* what;
    std::string prefix;
    std::string suffix;
    int32_t middle;
  };
  for (const Case& c : std::vector<Case>{{"ends in a space", "", "end ", 1},
                                         {"ends in a dot", "", "end.", 1},
                                         {"slash", "a/b", "", 1},
                                         {"colon", "x:", "", 1},
                                         {"reserved stem", "aux.", "", 0}}) {
    // The settings last through the whole loop, so each round writes both flags and both texts
    // again to clear what the round before left.
    SetFolderNamingPrefixCustom(!c.prefix.empty());
    SetFolderNamingPrefixText(c.prefix);
    SetFolderNamingSuffixCustom(!c.suffix.empty());
    SetFolderNamingSuffixText(c.suffix);
    SetFolderNamingMiddleToken(c.middle);
    const NamedImportTarget target = ResolveNamedImportTarget("/d", "/b");
    EXPECT_EQ(target.DestinationFolder, "/d/Ostrel_07.03.2024") << c.what;
    EXPECT_EQ(target.BackupFolder, "/b/Ostrel_07.03.2024") << c.what;
  }
  // The same fallback applies when a bad or empty name is passed in directly.
  EXPECT_EQ(ResolveTargetFolder("/d", true, "aux"), "/d/Ostrel_07.03.2024");
  EXPECT_EQ(ResolveTargetFolder("/d", true, ""), "/d/Ostrel_07.03.2024");
}

TEST_F(NamingTest, TargetFolderRootsAndThePicturesFolder) {
  EXPECT_EQ(ResolveTargetFolder("/d", false, "Trip"), "/d");
  EXPECT_EQ(ResolveTargetFolder("/d/", true, "Trip"), "/d//Trip") << "the root is used as given";
  // An empty backup root stays empty, so no backup folder is made up. An empty destination root,
  // below, turns into the Pictures folder.
  EXPECT_EQ(ResolveTargetFolder("", true, "Trip", TargetRoot::Backup), "");
  EXPECT_EQ(ResolveTargetFolder("", false, "Trip", TargetRoot::Backup), "");

  // Without a user-dirs file, xdg-user-dir answers the home folder: photos go to ~/Pictures.
  const std::string home = temp_ / "home";
  EXPECT_EQ(ResolveTargetFolder("", true, "Trip"), home + "/Pictures/Trip");
  EXPECT_EQ(ResolveTargetFolder("", false, "Trip"), home + "/Pictures");

  // A configured Pictures folder is used as named.
  WriteFile(temp_ / "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // $HOME in the file stands for the temporary home from SetUp.
  EXPECT_EQ(PicturesFolder(), home + "/Bilder");
  EXPECT_EQ(ResolveTargetFolder("", true, "Trip"), home + "/Bilder/Trip");

  // No xdg-user-dir on the PATH: ~/Pictures.
  const char* path = std::getenv("PATH");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable. The value is put back at the end, as the environment is shared by the
  // whole process.
  const std::string savedPath = path != nullptr ? path : "";
  ::setenv("PATH", (temp_ / "empty-bin").c_str(), 1);
  // The configured "Bilder" is still in the file, but without the tool to look it up the default
  // is used.
  EXPECT_EQ(PicturesFolder(), home + "/Pictures");
  ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace OstrelImport
