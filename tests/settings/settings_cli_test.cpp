// ostrel-cli settings get|set against a real settings file in a temporary config home.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::ProcessResult;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;

// Both XDG folders and HOME lie under temp_, so the runs within one test share one store, while
// separate tests share none.
class SettingsCliTest : public ::testing::Test {
 protected:
  ProcessResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OSTREL_CLI, "settings"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"XDG_CONFIG_HOME", temp_ / "config"},
                             {"XDG_DATA_HOME", temp_ / "data"},
                             {"HOME", temp_.path()}});
  }
  TempDir temp_;
};

TEST_F(SettingsCliTest, SetThenGetEachType) {
  struct Case {
    const char* key;
    const char* type;
    const char* value;
    const char* printed;
  };
  // The int32 row is the lowest value the type holds. The empty string prints a bare newline,
  // which sets it apart from an absent key, which prints nothing.
  const std::vector<Case> cases = {
      {"FolderNamingPrefixCustom", "bool", "true", "true\n"},
      {"WindowWidth", "int32", "-2147483648", "-2147483648\n"},
      {"Similarity", "double", "72.5", "72.5\n"},
      {"FolderNamingPrefixText", "string", "Летний поход", "Летний поход\n"},
      {"Empty", "string", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcessResult set = Cli({"set", c.key, c.type, c.value});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // The value is read back by a second process, so it can only have come from the file.
    const ProcessResult get = Cli({"get", c.key});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, c.printed);
  }
}

TEST_F(SettingsCliTest, AnAbsentKeyPrintsNothingAndExitsOne) {
  const ProcessResult get = Cli({"get", "WindowWidth"});
  EXPECT_EQ(get.exitCode, 1);
  EXPECT_EQ(get.out, "");
}

TEST_F(SettingsCliTest, BadTypesValuesAndShapesAreUsageErrors) {
  // 2147483648 is one past the int32 maximum, 1e999 overflows a double, and "12abc" starts with a
  // valid number, so a parser that stops at the first bad character would accept it.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"get"},
      {"get", ""},
      {"get", "A", "B"},
      {"set", "A", "bool"},
      {"set", "A", "float", "1"},
      {"set", "A", "bool", "yes"},
      {"set", "A", "int32", "2147483648"},
      {"set", "A", "int32", "12abc"},
      {"set", "A", "int32", ""},
      {"set", "A", "double", "1e999"},
      {"set", "A", "double", "eighty"},
      {"set", "", "string", "x"},
      {"remove", "A"},
  };
  for (const auto& args : bad) {
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  // Exit code 1 means the key is absent, so none of the rejected set commands on A stored a value
  // first.
  EXPECT_EQ(Cli({"get", "A"}).exitCode, 1) << "nothing was written";
}

TEST_F(SettingsCliTest, AFailedWriteExitsOneWithTheStoreLine) {
  // A regular file where the config folder belongs makes creating folders below it fail even for
  // root, which permission bits would not.
  OstrelTest::WriteFile(temp_ / "config", "not a folder");
  const ProcessResult r = Cli({"set", "A", "bool", "true"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "AppSettings: LocalSettings write failed\n");
}

}  // namespace
