#include "platform/durable_file.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

namespace {

using OstrelImport::DurableFile;
using OstrelTest::ListNames;
using OstrelTest::MakeDirs;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Opens a pending file in folder and writes bytes into it; the test then commits or drops it.
void Start(DurableFile& file, const std::string& folder, const std::string& bytes) {
  ASSERT_EQ(file.OpenFolder(folder), 0);
  ASSERT_EQ(file.Create(0644), 0);
  ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0);
}

// The same rules on a file system with unnamed temporaries and on one without them (exFAT: a
// hidden name, no hard links, no atomic no-replace rename).
void CheckNamingRules(const std::string& folder) {
  WriteFile(folder + "/A.NEF", "the photo already here");
  const std::string bytes = OstrelTest::RandomBytes(3 * 1024 * 1024 + 5, 1);

  {  // A taken name is refused and left as it was; nothing else remains.
    DurableFile file;
    Start(file, folder, bytes);
    EXPECT_EQ(file.CheckName("A.NEF"), EEXIST);
    EXPECT_EQ(file.Commit("A.NEF"), EEXIST);
    EXPECT_FALSE(file.Committed());
  }
  EXPECT_EQ(ReadFile(folder + "/A.NEF"), "the photo already here");
  EXPECT_EQ(ListNames(folder), std::vector<std::string>{"A.NEF"});

  {  // Names that are not plain names inside the folder never become files anywhere.
    const std::vector<std::string> names = {"",       ".",         "..",     "../B.NEF",
                                            "sub/B.NEF", "/B.NEF", std::string("B\0.NEF", 6)};
    for (const std::string& name : names) {
      DurableFile file;
      Start(file, folder, bytes);
      EXPECT_EQ(file.CheckName(name), EINVAL) << name;
      EXPECT_EQ(file.Commit(name), EINVAL) << name;
    }
  }
  EXPECT_EQ(ListNames(folder), std::vector<std::string>{"A.NEF"});

  {  // Dropped, explicitly or by going away: no trace.
    DurableFile dropped;
    Start(dropped, folder, bytes);
    dropped.Abandon();
    DurableFile forgotten;
    Start(forgotten, folder, bytes);
  }
  EXPECT_EQ(ListNames(folder), std::vector<std::string>{"A.NEF"});

  {  // Committed: the whole content under the new name, and nothing else new. A name found
     // taken at commit time leaves the bytes ready for the next name, without writing again.
    DurableFile file;
    Start(file, folder, bytes);
    EXPECT_EQ(file.CheckName("B.NEF"), 0);
    ASSERT_EQ(file.Commit("A.NEF"), EEXIST);
    ASSERT_EQ(file.Commit("B.NEF"), 0);
    EXPECT_TRUE(file.Committed());
    file.Abandon();  // after a commit this must not take the name back
  }
  EXPECT_EQ(ReadFile(folder + "/B.NEF"), bytes);
  EXPECT_EQ(ListNames(folder), (std::vector<std::string>{"A.NEF", "B.NEF"}));
}

TEST(DurableFile, NamingRulesOnALocalDisk) {
  TempDir dir;
  MakeDirs(dir / "out");
  CheckNamingRules(dir / "out");
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"out"});
}

TEST(DurableFile, NamingRulesOnACardFileSystem) {
  TempDir dir;
  OstrelTest::ScratchExfat card(dir / "card", 64 * 1024 * 1024);
  if (!card.Ok()) GTEST_SKIP() << card.Why();
  MakeDirs(dir / "card/DCIM");
  CheckNamingRules(dir / "card/DCIM");
  EXPECT_EQ(ListNames(dir / "card"), std::vector<std::string>{"DCIM"});
}

}  // namespace
