/*
 * Checks the settings store by writing through its accessors and then examining the result as
 * typed values, as raw JSON and as file metadata such as mode and inode. The fixture points the
 * environment at a fresh temporary folder before each test that uses it, so each of those starts
 * with no store. Damaged, blocked, linked or non-regular files are planted first, and the reads
 * that follow must give defaults or whatever could be salvaged. Tests that need another process
 * report through its exit code, since a failed expectation in a child would not reach the parent.
 * The list codec tests work on strings alone.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Compared as the whole captured text, newline included, so an extra message fails a test as
// surely as a missing one.
constexpr const char* kFailLine = "AppSettings: LocalSettings write failed\n";

// Every test gets its own empty config home.
class SettingsTest : public ::testing::Test {
 protected:
  // The config folder is only named here, not created, so the first write in a test also has to
  // create the folders down to the store.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    ::setenv("HOME", temp_.path().c_str(), 1);
  }
  std::string StorePath() const { return temp_ / "config/Halvorn/Ostrel/settings.json"; }
  std::string Folder() const { return temp_ / "config/Halvorn/Ostrel"; }
  // Throws on malformed text, so tests that doubt the file wrap this call in a no-throw check.
  nlohmann::json StoredJson() const { return nlohmann::json::parse(ReadFile(StorePath())); }

  TempDir temp_;
};

TEST_F(SettingsTest, ValuesRoundTripWithTheirTypesAndAreSeenByTheNextRead) {
  EXPECT_FALSE(HasKey("WindowWidth"));
  EXPECT_EQ(ReadSettingInt("WindowWidth", 1024), 1024);
  EXPECT_FALSE(PathExists(StorePath())) << "a read must not create the file";

  WriteSettingBool("B", true);
  WriteSettingInt("I", -42);
  WriteSettingDouble("D", 87.5);
  WriteSettingString("S", "Летний поход \"2024\"");
  EXPECT_TRUE(HasKey("B"));
  EXPECT_TRUE(ReadSettingBool("B", false));
  EXPECT_EQ(ReadSettingInt("I", 0), -42);
  EXPECT_DOUBLE_EQ(ReadSettingDouble("D", 0), 87.5);
  EXPECT_EQ(ReadSettingString("S", ""), "Летний поход \"2024\"");

  // Overwrites an existing key with the lowest int32, -2147483648, whose magnitude does not fit in
  // a positive int32.
  WriteSettingInt("I", std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ReadSettingInt("I", 0), std::numeric_limits<int32_t>::min());

  // Each value is tagged with its type in the file.
  const nlohmann::json stored = StoredJson();
  EXPECT_EQ(stored["B"]["type"], "bool");
  EXPECT_EQ(stored["I"]["type"], "int32");
  EXPECT_EQ(stored["D"]["type"], "double");
  EXPECT_EQ(stored["S"]["type"], "string");
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  struct stat st {};
  ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, AValueOfAnotherTypeReadsAsTheDefaultAndIsReplacedByTheNextWrite) {
  WriteSettingString("WindowWidth", "1600");
  // 75 would convert to a double exactly, yet the getter must still give 80.0: types have to match
  // and numbers are not coerced.
  WriteSettingInt("Similarity", 75);  // an int32 where a double is asked for
  WriteSettingDouble("FilterRaw", 1.0);
  WriteSettingBool("AppLanguage", true);
  EXPECT_EQ(GetWindowWidth(), 1024);
  EXPECT_DOUBLE_EQ(GetSimilarity(), 80.0);
  EXPECT_TRUE(GetFilterRaw());
  EXPECT_EQ(GetAppLanguage(), "ru-RU");
  // HasKey reports that an entry exists whatever its type, so it can be true while the typed
  // getter returns its default.
  EXPECT_TRUE(HasKey("WindowWidth"));

  SetWindowWidth(1600);
  EXPECT_EQ(GetWindowWidth(), 1600);
  EXPECT_EQ(StoredJson()["WindowWidth"]["type"], "int32");
}

TEST_F(SettingsTest, BytesThatAreNotUtf8AndNonFiniteDoublesSurviveTheFile) {
  // The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that "(" does not
  // continue. JSON has no way to write such bytes, infinities or NaN directly, so the store must
  // encode them and the file must still parse.
  const std::string path = std::string("/media/card/\xff\xfe-\xc3(bad)");
  WriteSettingString("LastDeviceId", path);
  WriteSettingDouble("Inf", std::numeric_limits<double>::infinity());
  WriteSettingDouble("NegInf", -std::numeric_limits<double>::infinity());
  WriteSettingDouble("NaN", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(GetLastDeviceId(), path);
  EXPECT_EQ(ReadSettingDouble("Inf", 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadSettingDouble("NegInf", 0), -std::numeric_limits<double>::infinity());
  // NaN compares unequal to itself, so an equality check would fail even on a correct round trip.
  EXPECT_TRUE(std::isnan(ReadSettingDouble("NaN", 0)));
  EXPECT_NO_THROW(StoredJson());
}

// Damaged files never crash a read; what can be salvaged key by key is kept, and the next write
// replaces the file with a whole, valid one.
TEST_F(SettingsTest, DamagedFilesReadAsDefaultsKeyByKeyAndAreReplacedWhole) {
  // Ends after a comma with the outer object still open, so the text that a case appends decides
  // where the file breaks off.
  const std::string good =
      R"({"FilterVideo":{"type":"bool","value":true},"ViewModeIndex":{"type":"int32","value":2},)";
  struct Case {
    const char* name;
    std::string text;
    bool keepsFilterVideo;
    bool keepsViewMode;
  };
  // The binary case passes its length of 4 because the text starts with a NUL, where the plain
  // string constructor would stop. In the last case 99999999999 is too large for int32, and the
  // other bad entries have a wrong value type, no type tag, no wrapper object or an unknown type.
  // Only FilterVideo is usable there.
  const std::vector<Case> cases = {
      {"empty", "", false, false},
      {"not json", "this is not json at all", false, false},
      {"binary", std::string("\0\xff\x01{", 4), false, false},
      {"top-level array", R"([{"FilterVideo":{"type":"bool","value":true}}])", false, false},
      {"truncated after two entries", good + R"("WindowWidth":{"type":"int32","va)", true, true},
      {"truncated inside the first", R"({"FilterVideo":{"type":"bo)", false, false},
      {"malformed entries beside good ones",
       R"({"FilterVideo":{"type":"bool","value":true},)"
       R"("ViewModeIndex":{"type":"int32","value":99999999999},)"
       R"("WindowWidth":{"type":"int32","value":"wide"},)"
       R"("WindowHeight":{"value":800},"SortOldestFirst":true,)"
       R"("ClearCard":{"type":"float","value":1}})",
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(StorePath(), c.text);
    EXPECT_EQ(GetFilterVideo(), c.keepsFilterVideo);
    // The stored 2 differs from the default 1, so the result shows whether the entry was salvaged
    // or dropped.
    EXPECT_EQ(GetViewModeIndex(), c.keepsViewMode ? 2 : 1);
    EXPECT_EQ(GetWindowWidth(), 1024);
    EXPECT_EQ(GetWindowHeight(), 700);
    EXPECT_FALSE(GetSortOldestFirst());
    EXPECT_FALSE(GetClearCard());

    // No case contains this key, so the write forces a rewrite of the file without touching the
    // values being compared.
    SetEjectCard(true);
    nlohmann::json stored;
    ASSERT_NO_THROW(stored = StoredJson());
    EXPECT_TRUE(GetEjectCard());
    EXPECT_EQ(GetFilterVideo(), c.keepsFilterVideo) << "salvaged values survive the rewrite";
    EXPECT_FALSE(stored.contains("WindowWidth")) << "unreadable entries are dropped";
  }
}

TEST_F(SettingsTest, AFailedWriteReportsOneLineAndKeepsTheOldValue) {
  // The config home lies under a regular file, so the folder cannot be created.
  WriteFile(temp_ / "blocker", "x");
  ::setenv("XDG_CONFIG_HOME", (temp_ / "blocker/config").c_str(), 1);
  ::testing::internal::CaptureStderr();
  WriteSettingBool("FilterVideo", true);
  EXPECT_FALSE(TryWriteSetting("FilterVideo", true));
  // Both the plain writer and TryWriteSetting print the line, so two failed writes give exactly
  // two lines. Only the second also tells its caller through the return value.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kFailLine) + kFailLine);
  EXPECT_FALSE(GetFilterVideo());
  EXPECT_FALSE(HasKey("FilterVideo"));

  // A key the file cannot carry (empty) fails the same way.
  ::testing::internal::CaptureStderr();
  WriteSettingInt("", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kFailLine);
}

TEST_F(SettingsTest, AnUnreadableOrUnwritableStoreIsLeftAsItWas) {
  WriteSettingInt("WindowWidth", 1500);
  WriteSettingBool("FilterVideo", true);
  const std::string before = ReadFile(StorePath());
  // Nobody may take the lock and create files in the folder, but cannot read the store: the
  // write must fail rather than replace the store with one holding a single key.
  for (const char* part : {"config", "config/Halvorn"}) {
    // Another user needs search permission on each parent folder to reach the store at all.
    // Without it the child would fail on the path instead of on the unreadable file.
    ASSERT_EQ(::chmod((temp_ / part).c_str(), 0755), 0);
  }
  // A writable folder would let the child rename a new file over the store even though the store
  // itself is closed to it. Permissions alone therefore do not protect the old content; the writer
  // has to give up when it cannot read.
  ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
  ASSERT_EQ(::chmod((Folder() + "/settings.lock").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(StorePath().c_str(), 0600), 0);
  // The lambda's result comes back as the exit code: 10 for a wrong read, 11 for a write that
  // claimed success. The expected default of 7 differs from the stored 1500, so a successful read
  // would show.
  const int code = OstrelTest::RunAsNobody([] {
    if (ReadSettingInt("WindowWidth", 7) != 7) return 10;  // unreadable: the default
    if (TryWriteSetting("WindowWidth", 1200)) return 11;    // must not wipe the other keys
    return 0;
  });
  ASSERT_NE(code, -1) << "cannot drop privileges here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(StorePath()), before);
}

TEST_F(SettingsTest, AWriterRemovesTemporaryFilesLeftByAKilledWriter) {
  WriteSettingBool("A", true);
  // Carries the store's name with a leading dot and a suffix, and holds half an object. The next
  // write has to remove it without taking anything from it.
  WriteFile(Folder() + "/.settings.json.abc123", "{\"half");
  WriteSettingBool("B", true);
  EXPECT_FALSE(PathExists(Folder() + "/.settings.json.abc123"));
  EXPECT_TRUE(ReadSettingBool("A", false));
}

// Two processes (the window and ostrel-cli) write at the same time: every read of the file sees
// whole JSON, and no update is lost.
TEST_F(SettingsTest, ConcurrentWritersNeverTearTheFileNorLoseUpdates) {
  constexpr int kWrites = 60;
  // Creates the file before the writers start, so a read that finds it missing later is a real
  // failure. It also adds one key to the final count.
  WriteSettingBool("Start", true);
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs none of the exit handlers inherited from the test
    // process and does not flush its copied output buffers.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        // The write stands to the left of &&, so it still runs after an earlier one has failed;
        // the other order would skip the remaining writes.
        ok = TryWriteSetting("W" + std::to_string(writer) + "_" + std::to_string(i),
                             SettingValue(int32_t{i})) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  int reads = 0;
  int torn = 0;
  bool running = true;
  while (running) {
    std::string text;
    try {
      text = ReadFile(StorePath());
      ++reads;
      // accept() checks the syntax without throwing, so half-written text is counted here and the
      // catch is left for a failed read.
      if (!nlohmann::json::accept(text)) ++torn;
    } catch (...) {
      ++torn;  // the file must never be missing once it exists
    }
    int status = 0;
    // With WNOHANG, waitpid gives 0 for a child still running, its pid once when it is reaped and
    // -1 after that. Each pass therefore assumes the end, and a live child sets the flag again.
    running = false;
    for (const pid_t pid : children) {
      if (::waitpid(pid, &status, WNOHANG) == 0) running = true;
    }
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const nlohmann::json stored = StoredJson();
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kWrites; ++i) {
      // The default of -1 is never written by a child, so a missing key cannot pass for a stored
      // value.
      const std::string key = "W" + std::to_string(writer) + "_" + std::to_string(i);
      EXPECT_EQ(ReadSettingInt(key, -1), i) << key;
    }
  }
  // Each write replaces the whole file, so two writers that did not take turns would drop each
  // other's keys. All must be there: 2 * 60 + 1 = 121, the extra one being Start.
  EXPECT_EQ(stored.size(), 2u * kWrites + 1);
}

TEST(SettingsListCodec, DecodesAsSpecifiedIgnoringEverythingOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  // Empty items are dropped, and an item without a closing quote runs to the end of the text. A
  // backslash yields the character after it, so \q gives q, but a backslash that ends the text is
  // kept as itself.
  const std::vector<Case> cases = {
      {"", {}},
      {"[]", {}},
      {"no quotes at all", {}},
      {R"(["a","","c"])", {"a", "c"}},
      {R"(["say \"hi\"","C:\\A"])", {"say \"hi\"", "C:\\A"}},
      {R"(["a","b)", {"a", "b"}},
      {R"(["a","b\)", {"a", "b\\"}},
      {R"(  junk "x" , ; "y"]]] )", {"x", "y"}},
      {R"(["\q"])", {"q"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeList(c.text), c.items) << c.text;
  }
}

TEST(SettingsListCodec, EncodesWithEscapesAndRoundTrips) {
  EXPECT_EQ(EncodeList({}), "[]");
  EXPECT_EQ(EncodeList({"C:\\A", "D:\\B"}), R"(["C:\\A","D:\\B"])");
  // Quotes, backslashes, brackets and commas inside items must not be taken for list syntax, and
  // bytes that are not UTF-8 must pass unchanged. An empty item could not make this trip, because
  // decoding drops it.
  const std::vector<std::vector<std::string>> lists = {
      {"/home/user/Pictures"},
      {"a\"b", "\\", "\\\"", "mtpdir|Nikon Z6|SN123|DCIM\\100NCZ_6", "[x],\"y\""},
      {"Фото", std::string("\xff\x01raw")},
  };
  for (const auto& list : lists) EXPECT_EQ(DecodeList(EncodeList(list)), list);
}

TEST_F(SettingsTest, ListGettersFallBackToTheOlderSingleValue) {
  EXPECT_TRUE(GetDestinationPaths().empty());
  EXPECT_TRUE(GetBackupPaths().empty());
  EXPECT_TRUE(GetSourcePaths().empty());

  // A stored "[]" decodes to no items and counts as having no list, so the getter goes on to the
  // single value and returns /srv/import. The backup list key is absent altogether and takes the
  // same path.
  WriteSettingString("ImportDestinationPaths", "[]");
  SetImportDestinationPath("/srv/import");
  SetBackupPath("/mnt/backup");
  WriteSettingString("ImportSourcePaths", "[]");
  EXPECT_EQ(GetDestinationPaths(), std::vector<std::string>{"/srv/import"});
  EXPECT_EQ(GetBackupPaths(), std::vector<std::string>{"/mnt/backup"});
  EXPECT_TRUE(GetSourcePaths().empty());

  // The older single value is still stored, so this shows that a list with items takes precedence
  // over it.
  SetDestinationPaths({"/a", "/b"});
  SetSourcePaths({"/card"});
  EXPECT_EQ(GetDestinationPaths(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(GetSourcePaths(), std::vector<std::string>{"/card"});
  EXPECT_EQ(ReadSettingString("ImportDestinationPaths", ""), R"(["/a","/b"])");

  SetSectionOrder({"ImportFrom", "ImportTo"});
  EXPECT_EQ(GetSectionOrder(), (std::vector<std::string>{"ImportFrom", "ImportTo"}));
}

TEST_F(SettingsTest, ExpanderStatesLiveUnderTheirOwnKeys) {
  EXPECT_EQ(ExpanderStateKey("ExpanderImportFrom"), "Expander.ExpanderImportFrom");
  EXPECT_FALSE(GetExpanderState("ExpanderImportFrom"));
  SetExpanderState("ExpanderImportFrom", true);
  EXPECT_TRUE(ReadSettingBool("Expander.ExpanderImportFrom", false));
  EXPECT_TRUE(GetExpanderState("ExpanderImportFrom"));
}

// Reading all of these leaves no file behind, as the last check shows: the defaults come from the
// accessors and are not written on first use.
TEST_F(SettingsTest, TypedAccessorsGiveTheirDefaultsOnAnEmptyStore) {
  EXPECT_FALSE(GetWindowMaximized());
  EXPECT_EQ(GetWindowWidth(), 1024);
  EXPECT_EQ(GetWindowHeight(), 700);
  EXPECT_EQ(GetViewModeIndex(), 1);
  EXPECT_TRUE(GetFilterRaw());
  EXPECT_TRUE(GetFilterJpeg());
  EXPECT_FALSE(GetFilterVideo());
  EXPECT_DOUBLE_EQ(GetSimilarity(), 80.0);
  EXPECT_EQ(GetAppLanguage(), "ru-RU");
  EXPECT_EQ(GetFolderNamingLeftSeparator(), 3);
  EXPECT_EQ(GetFolderNamingMiddleToken(), 1);
  EXPECT_EQ(GetFolderNamingRightSeparator(), 3);
  EXPECT_EQ(GetFolderNamingDateFormat(), 0);
  EXPECT_EQ(GetFolderNamingNumberSeparator(), 0);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "000");
  EXPECT_EQ(GetFolderNamingNumberLength(), 3);
  EXPECT_TRUE(GetFolderNamingOmitTrailingNumber());
  EXPECT_FALSE(GetFolderNamingIncrementTrailingNumber());
  EXPECT_EQ(GetFolderNamingLastSeriesBase(), "");
  EXPECT_FALSE(PathExists(StorePath()));
}

TEST_F(SettingsTest, FirstStartMigrationWritesExactlyThreeKeysAndSecondRunNothing) {
  MigrateSettings();
  const nlohmann::json stored = StoredJson();
  EXPECT_EQ(stored.size(), 3u);
  // Comparing the optional typed value tells three things apart that a typed read would merge: an
  // absent key, a key of another type, and a stored value equal to the default.
  EXPECT_EQ(ReadSettingValue("GroupSimilar"), std::optional<SettingValue>(false));
  EXPECT_EQ(ReadSettingValue("GroupSimilarDefaultOffMigrated"), std::optional<SettingValue>(true));
  EXPECT_EQ(ReadSettingValue("SettingsSchemaVersion"), std::optional<SettingValue>(int32_t{1}));

  // A rewrite that renames a new file into place changes the inode number, so an equal number
  // before and after means the file was not replaced.
  struct stat before {};
  ASSERT_EQ(::stat(StorePath().c_str(), &before), 0);
  MigrateSettings();
  struct stat after {};
  ASSERT_EQ(::stat(StorePath().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the second run must not rewrite the file";
}

TEST_F(SettingsTest, MigrationResetsGroupingOnceAndRepairsTheSchemaVersion) {
  SetGroupSimilar(true);
  // Version 0 is too low and is raised to 1. Further down, the string "2" has the wrong type and
  // becomes the int32 1, while 5 is left alone, so a higher version is never lowered.
  WriteSettingInt("SettingsSchemaVersion", 0);
  MigrateSettings();
  EXPECT_FALSE(GetGroupSimilar());
  EXPECT_EQ(ReadSettingInt("SettingsSchemaVersion", -1), 1);

  // The first run has left its marker key, GroupSimilarDefaultOffMigrated, so the second run no
  // longer resets grouping.
  SetGroupSimilar(true);  // the user's later choice stays
  WriteSettingString("SettingsSchemaVersion", "2");
  MigrateSettings();
  EXPECT_TRUE(GetGroupSimilar());
  EXPECT_EQ(ReadSettingValue("SettingsSchemaVersion"), std::optional<SettingValue>(int32_t{1}));

  WriteSettingInt("SettingsSchemaVersion", 5);
  MigrateSettings();
  EXPECT_EQ(ReadSettingInt("SettingsSchemaVersion", -1), 5);
}

// A file the store cannot read whole (a comment line on top, a stray byte, an entry it cannot
// carry) is kept under a name of its own before the first write replaces it, with one line
// saying where; the next writes make no more copies. A clean or empty file makes none.
TEST_F(SettingsTest, ADamagedFileIsKeptBeforeItIsReplaced) {
  // Holds the closing brace of the outer object but not the opening one, which each case adds
  // after whatever it puts in front.
  const std::string entries =
      R"("SourcePaths":{"type":"string","value":"[\"/media/card\"]"},"Language":{"type":"string","value":"en"}})";
  struct Case {
    const char* name;
    std::string text;
    // The 40 characters in the cut-short case end right after the opening quote of the first
    // value, so not even one entry is complete.
    bool kept;
  } cases[] = {
      {"comment line on top", "// my settings\n{" + entries, true},
      {"stray byte", "x{" + entries, true},
      {"cut short", "{" + entries.substr(0, 40), true},
      {"an entry of an unknown type", R"({"Series":{"type":"int64","value":7},)" + entries, true},
      {"clean", "{" + entries, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears copies left by the previous case, which would otherwise be counted against this one.
    OstrelTest::RemoveTree(Folder());
    WriteFile(StorePath(), c.text);
    ::testing::internal::CaptureStderr();
    MigrateSettings();  // the first write at start-up
    // By now the migration has replaced the damaged file with a valid one, so this write must
    // neither copy nor log again.
    WriteSettingBool("FilterVideo", true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NO_THROW(StoredJson());
    std::vector<std::string> copies;
    for (const std::string& name : OstrelTest::ListNames(Folder())) {
      // The rest of the name is not fixed, so copies are found by prefix, and the name found is
      // then used to check the logged path.
      if (name.starts_with("settings.json.damaged-")) copies.push_back(name);
    }
    if (!c.kept) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(log, "");
      continue;
    }
    ASSERT_EQ(copies.size(), 1u) << "one copy, made by the first write only";
    // The copy must match byte for byte, including the parts that the store could not interpret.
    EXPECT_EQ(ReadFile(Folder() + "/" + copies[0]), c.text);
    EXPECT_EQ(log, "AppSettings: the settings file could not be read whole; kept as " + Folder() + "/" +
                       copies[0] + "\n");
  }
}

// A FIFO (or anything else that is not a regular file) in place of the store never blocks a read
// or a write: reads give the defaults, writes fail and leave it where it is.
TEST_F(SettingsTest, AStoreThatIsNotARegularFileNeverBlocks) {
  OstrelTest::MakeDirs(Folder());
  ASSERT_EQ(::mkfifo(StorePath().c_str(), 0600), 0);
  // An ordinary open of a FIFO waits for the other end, so a mistake here would hang the whole
  // test run. The child takes that risk: the alarm kills it, and WIFEXITED is then false.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);  // a hang ends the child with SIGALRM
    if (ReadSettingInt("WindowWidth", 1024) != 1024 || HasKey("WindowWidth")) ::_exit(10);
    if (TryWriteSetting("WindowWidth", 1500)) ::_exit(11);
    MigrateSettings();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the child hung (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  // A write that renamed a regular file over the FIFO would also avoid blocking, so the file type
  // is checked as well.
  ASSERT_EQ(::lstat(StorePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A store that is a symbolic link (dotfile managers keep the real file elsewhere) is written
// through to its target; the link stays a link.
TEST_F(SettingsTest, ASymlinkedStoreIsWrittenThroughToItsTarget) {
  OstrelTest::MakeDirs(Folder());
  OstrelTest::MakeDirs(temp_ / "dotfiles/ostrel");
  const std::string target = temp_ / "dotfiles/ostrel/settings.json";
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "existing target" : "target not yet there");
    ::unlink(StorePath().c_str());
    ::unlink(target.c_str());
    if (targetExists) WriteFile(target, R"({"Language":{"type":"string","value":"en"}})");
    // A relative link resolves from the folder that holds it: three levels up from
    // config/Halvorn/Ostrel is the temporary root, where dotfiles lies.
    ASSERT_EQ(::symlink("../../../dotfiles/ostrel/settings.json", StorePath().c_str()), 0);
    WriteSettingInt("WindowWidth", 1500);
    struct stat st {};
    ASSERT_EQ(::lstat(StorePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a regular file";
    const nlohmann::json stored = nlohmann::json::parse(ReadFile(target));
    EXPECT_EQ(stored["WindowWidth"]["value"], 1500);
    // An existing target keeps its Language entry, which shows that the write read through the
    // link before merging its own key.
    EXPECT_EQ(stored.contains("Language"), targetExists);
    EXPECT_EQ(ReadSettingInt("WindowWidth", 0), 1500);
    for (const std::string& name : OstrelTest::ListNames(temp_ / "dotfiles/ostrel")) {
      EXPECT_EQ(name, "settings.json") << "a temporary file was left beside the target";
    }
  }
}

// Writing the value a key already holds leaves the file alone (no rewrite, no sync).
TEST_F(SettingsTest, WritingAnUnchangedValueLeavesTheFileAlone) {
  // Uses EXPECT because a fatal ASSERT returns without a value and cannot stand in a lambda that
  // returns one.
  const auto inode = [this] {
    struct stat st {};
    EXPECT_EQ(::stat(StorePath().c_str(), &st), 0);
    return st.st_ino;
  };
  WriteSettingBool("B", true);
  // A plain == never finds NaN equal to NaN and would rewrite the file on each identical write, so
  // the comparison for unchanged values has to treat two NaNs as the same.
  WriteSettingDouble("D", std::numeric_limits<double>::quiet_NaN());
  WriteSettingString("S", "x");
  const ino_t first = inode();
  WriteSettingBool("B", true);
  EXPECT_TRUE(TryWriteSetting("D", std::numeric_limits<double>::quiet_NaN()));
  WriteSettingString("S", "x");
  EXPECT_EQ(inode(), first);
  WriteSettingInt("B", 1);  // another type is another value
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadSettingValue("B"), std::optional<SettingValue>(int32_t{1}));
}

}  // namespace
}  // namespace OstrelImport
