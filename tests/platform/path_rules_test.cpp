/*
 * Pins down how paths are cleaned, compared and matched to files. The first two tables are plain
 * text cases whose paths need not exist. The remaining tests build a small tree in a TempDir,
 * because symlinks, hard links and missing tails can only be told apart against real entries.
 */
#include "platform/path_rules.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::MakeDirs;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Repeated and trailing slashes go, but a path made only of slashes stays "/", since stripping
// that too would leave an empty path.
TEST(NormalizePath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/media/card/DCIM/", "/media/card/DCIM"},
      {"//media///card//DCIM//", "/media/card/DCIM"},
      {"/", "/"},
      {"///", "/"},
      {"", ""},
      {"relative/dir/", "relative/dir"},
      {"/a\\b/", "/a\\b"},  // a backslash is an ordinary name character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizePath(in), out) << in;
}

TEST(IsInsideFolder, Table) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // Inside means strictly below: the folder itself does not count. DCIM2 shares the leading
  // characters of DCIM but is another name, so a bare prefix comparison would get it wrong.
  const Case cases[] = {
      {"/media/card/DCIM/100/a.nef", "/media/card/DCIM", true},
      {"/media/card/DCIM/100/a.nef", "/media/card/DCIM/", true},
      {"/media/card/DCIM2/a.nef", "/media/card/DCIM", false},
      {"/media/card/DCIM", "/media/card/DCIM", false},
      {"/media/card/dcim/100/a.nef", "/media/card/DCIM", false},  // case-sensitive
      {"/photos", "/", true},
      {"", "/media", false},
      {"/media/x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(PathsOverlap, RealFoldersAndLinks) {
  TempDir dir;
  MakeDirs(dir / "card/DCIM/100");
  MakeDirs(dir / "photos");
  MakeDirs(dir / "photos2");
  ASSERT_EQ(::symlink((dir / "card/DCIM").c_str(), (dir / "link").c_str()), 0);

  // Overlap holds in both directions and, unlike IsInsideFolder, also for equal folders.
  EXPECT_TRUE(PathsOverlap(dir / "card", dir / "card/DCIM/100"));
  EXPECT_TRUE(PathsOverlap(dir / "card/DCIM/100", dir / "card"));
  EXPECT_TRUE(PathsOverlap(dir / "card/", dir / "card"));
  EXPECT_FALSE(PathsOverlap(dir / "photos", dir / "photos2"));
  EXPECT_TRUE(PathsOverlap("/", dir / "photos"));
  // A link into the card is where the card is; so is a folder not yet made below that link.
  EXPECT_TRUE(PathsOverlap(dir / "link", dir / "card"));
  // Only "link" exists here. It resolves to card/DCIM, and the missing "new/sub" is added behind
  // it, which lands inside card/DCIM.
  EXPECT_TRUE(PathsOverlap(dir / "link/new/sub", dir / "card/DCIM"));
  EXPECT_FALSE(PathsOverlap(dir / "link/new", dir / "photos"));
  EXPECT_FALSE(PathsOverlap("", dir / "photos"));
}

TEST(ResolveComparablePath, FollowsLinksAndFallsBack) {
  TempDir dir;
  MakeDirs(dir / "real/sub");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
  // The expected text comes from the function itself, since the temporary folder may lie below a
  // link of its own.
  const std::string real = ResolveComparablePath(dir / "real/sub", true);
  EXPECT_EQ(ResolveComparablePath(dir / "alias//sub/", true), real);
  // Cutting the three letters of "sub" leaves the resolved path up to "real/", to which the
  // missing tail is joined.
  EXPECT_EQ(ResolveComparablePath(dir / "alias/missing/x", true), real.substr(0, real.size() - 3) + "missing/x");
  EXPECT_EQ(ResolveComparablePath("relative-missing//x/", false), "relative-missing/x");
}

// Identity is about the file, not its bytes: a hard link, a symlink and another spelling of the
// path match, an equal copy does not. A missing or empty path matches nothing.
TEST(SameFileIdentity, LinksCopiesAndMissing) {
  TempDir dir;
  WriteFile(dir / "a.nef", "same bytes");
  WriteFile(dir / "copy.nef", "same bytes");
  ASSERT_EQ(::link((dir / "a.nef").c_str(), (dir / "hard.nef").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "a.nef").c_str(), (dir / "soft.nef").c_str()), 0);
  EXPECT_TRUE(SameFileIdentity(dir / "a.nef", dir / "hard.nef"));
  EXPECT_TRUE(SameFileIdentity(dir / "a.nef", dir / "soft.nef"));
  EXPECT_TRUE(SameFileIdentity(dir / "a.nef", dir.path() + "//./a.nef"));
  EXPECT_FALSE(SameFileIdentity(dir / "a.nef", dir / "copy.nef"));
  EXPECT_FALSE(SameFileIdentity(dir / "a.nef", dir / "missing.nef"));
  EXPECT_FALSE(SameFileIdentity("", dir / "a.nef"));
}

}  // namespace
