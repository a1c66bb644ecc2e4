// The folder browser's folder operations on real folders: listing order and filtering, symbolic
// links (including loops), unreadable and vanished folders, names that are not UTF-8, a folder
// of 5,000 subfolders, free names for a new folder, and renames that never replace anything,
// also on an exFAT card through FUSE.
#include "sources/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::vector<std::string> Names(const std::vector<TreeFolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  return names;
}

TEST(FolderListing, ListsFoldersOnlySortedIgnoringCaseWithExpanders) {
  TempDir dir;
  const std::string root = dir / "root";
  for (const char* name : {"beta", "Alpha", "alpha", "$RECYCLE.BIN", ".hidden", "Gamma/deep"}) {
    MakeDirs(root + "/" + name);
  }
  WriteFile(root + "/aaa.jpg", "not a folder");
  const auto entries = ListSubfolders(root);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"$RECYCLE.BIN", ".hidden", "Alpha", "alpha",
                                                      "beta", "Gamma"}));
  for (const auto& e : entries) {
    EXPECT_EQ(e.Path, root + "/" + e.Name);
    EXPECT_EQ(e.HasSubfolders, e.Name == "Gamma") << e.Name;
  }
  // A parent given with its trailing "/" gives the same paths.
  EXPECT_EQ(ListSubfolders(root + "/")[0].Path, root + "/$RECYCLE.BIN");
  EXPECT_TRUE(HasSubdirectories(root));
  EXPECT_FALSE(HasSubdirectories(root + "/beta"));
}

TEST(FolderListing, SymbolicLinksAreShownButNeverLeadRoundInALoop) {
  TempDir dir;
  const std::string root = dir / "root";
  MakeDirs(root + "/real/inner");
  MakeDirs(dir / "elsewhere/sub");
  ASSERT_EQ(0, ::symlink((dir / "elsewhere").c_str(), (root + "/to-elsewhere").c_str()));
  ASSERT_EQ(0, ::symlink(".", (root + "/to-self").c_str()));
  ASSERT_EQ(0, ::symlink("..", (root + "/real/to-parent").c_str()));
  ASSERT_EQ(0, ::symlink("missing", (root + "/dangling").c_str()));
  ASSERT_EQ(0, ::symlink("self-loop", (root + "/self-loop").c_str()));  // ELOOP
  ASSERT_EQ(0, ::symlink((root + "/real").c_str(), (dir / "outside-link").c_str()));

  const auto entries = ListSubfolders(root);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"real", "to-elsewhere"}));
  EXPECT_TRUE(entries[1].HasSubfolders);  // opened through its own path
  EXPECT_EQ(Names(ListSubfolders(root + "/to-elsewhere")), std::vector<std::string>{"sub"});
  // Listing through a link: the loop is judged on where things really are.
  EXPECT_EQ(Names(ListSubfolders(dir / "outside-link")), std::vector<std::string>{"inner"});

  // A folder whose only subfolder is a loop shows an expander that opens on nothing.
  const std::string lonely = dir / "lonely";
  MakeDirs(lonely);
  ASSERT_EQ(0, ::symlink("..", (lonely + "/up").c_str()));
  EXPECT_TRUE(HasSubdirectories(lonely));
  EXPECT_TRUE(ListSubfolders(lonely).empty());
}

TEST(FolderListing, UnreadableMissingAndVanishedFoldersListAsEmpty) {
  TempDir dir;
  const std::string locked = dir / "locked";
  MakeDirs(locked + "/inside");
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
  auto check = [&] {
    return ListSubfolders(locked).empty() && !HasSubdirectories(locked) ? 0 : 1;
  };
  if (OstrelTest::RunningAsRoot()) {
    EXPECT_EQ(0, OstrelTest::RunAsNobody(check));
  } else {
    EXPECT_EQ(0, check());
  }
  ::chmod(locked.c_str(), 0755);
  EXPECT_TRUE(ListSubfolders(dir / "never-there").empty());
  EXPECT_FALSE(HasSubdirectories(dir / "never-there"));
  // A file is not a folder to list.
  WriteFile(dir / "file", "x");
  EXPECT_TRUE(ListSubfolders(dir / "file").empty());
}

TEST(FolderListing, NamesThatAreNotUtf8KeepTheirBytes) {
  TempDir dir;
  const std::string odd = std::string("bad\xff\xfe") + "name";
  MakeDirs(dir / odd);
  const auto entries = ListSubfolders(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, odd);
  EXPECT_TRUE(PathExists(entries[0].Path));
}

TEST(FolderListing, FiveThousandSubfoldersInOrderAndACancelStopsEarly) {
  TempDir dir;
  const std::string big = dir / "big";
  for (int i = 4999; i >= 0; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", i % 2 ? "Shot" : "shot", i);
    MakeDirs(big + "/" + name);
  }
  const auto entries = ListSubfolders(big);
  ASSERT_EQ(entries.size(), 5000u);
  EXPECT_EQ(entries.front().Name, "shot0000");
  EXPECT_EQ(entries[1].Name, "Shot0001");
  EXPECT_EQ(entries.back().Name, "Shot4999");

  std::atomic<bool> cancel{true};
  EXPECT_TRUE(ListSubfolders(big, &cancel).empty());
}

TEST(FolderListing, UniqueChildPathCountsFromTwoToNineHundredNinetyNine) {
  TempDir dir;
  const std::string parent = dir / "parent";
  MakeDirs(parent);
  EXPECT_EQ(UniqueChildPath(parent, "New folder"), parent + "/New folder");
  MakeDirs(parent + "/New folder");
  WriteFile(parent + "/New folder (2)", "a file takes the name too");
  EXPECT_EQ(UniqueChildPath(parent + "/", "New folder"), parent + "/New folder (3)");
  for (int n = 3; n <= 999; ++n) MakeDirs(parent + "/New folder (" + std::to_string(n) + ")");
  EXPECT_EQ(UniqueChildPath(parent, "New folder"), "");
  EXPECT_TRUE(CreateFolder(parent + "/Other"));
  EXPECT_FALSE(CreateFolder(parent + "/Other"));
}

TEST(FolderListing, RenameNeverReplacesAndTheSameNameMovesNothing) {
  TempDir dir;
  MakeDirs(dir / "a/photo-folder");
  MakeDirs(dir / "taken");
  WriteFile(dir / "taken/keep.jpg", "precious");
  EXPECT_EQ(RenameFolder(dir / "a", dir / "a"), FolderRenameResult::Unchanged);
  EXPECT_EQ(RenameFolder(dir / "a", dir / "taken"), FolderRenameResult::Exists);
  EXPECT_TRUE(PathExists(dir / "a/photo-folder"));
  EXPECT_EQ(OstrelTest::ReadFile(dir / "taken/keep.jpg"), "precious");
  EXPECT_EQ(RenameFolder(dir / "a", dir / "Trip"), FolderRenameResult::Renamed);
  EXPECT_TRUE(PathExists(dir / "Trip/photo-folder"));
  EXPECT_FALSE(PathExists(dir / "a"));
  // Letter case counts on this file system: a real rename.
  EXPECT_EQ(RenameFolder(dir / "Trip", dir / "trip"), FolderRenameResult::Renamed);
  EXPECT_TRUE(PathExists(dir / "trip/photo-folder"));
  EXPECT_EQ(RenameFolder(dir / "gone", dir / "x"), FolderRenameResult::Failed);
}

TEST(FolderListing, RenameOnAnExfatCardThroughFuse) {
  TempDir dir;
  OstrelTest::ScratchExfat card(dir / "card", 16ull << 20);
  if (!card.Ok()) GTEST_SKIP() << card.Why();
  const std::string root = dir / "card";
  MakeDirs(root + "/New folder");
  MakeDirs(root + "/Taken");
  EXPECT_EQ(UniqueChildPath(root, "New folder"), root + "/New folder (2)");
  EXPECT_EQ(RenameFolder(root + "/New folder", root + "/Taken"), FolderRenameResult::Exists);
  // exFAT folds case: "taken" finds "Taken", which is not the folder being renamed.
  EXPECT_EQ(RenameFolder(root + "/New folder", root + "/taken"), FolderRenameResult::Exists);
  EXPECT_EQ(RenameFolder(root + "/New folder", root + "/Holiday"), FolderRenameResult::Renamed);
  EXPECT_EQ(Names(ListSubfolders(root)), (std::vector<std::string>{"Holiday", "Taken"}));
  // Its own name in other letters: no clash with itself.
  EXPECT_EQ(RenameFolder(root + "/Holiday", root + "/HOLIDAY"), FolderRenameResult::Renamed);
  EXPECT_TRUE(PathExists(root + "/HOLIDAY"));
}

}  // namespace
