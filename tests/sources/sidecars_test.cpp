// Which files travel with which photo: a card of several makers' naming, scanned for real, and
// the rule that a shared sidecar is freed only with the last of its owners.
#include "sources/sidecars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace OstrelPhotos {
namespace {

using OstrelTest::MakeDirs;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Keys on the bare sidecar name, so sidecars of one name in different folders would share an
// entry. The entry is created inside the owner loop, which means a sidecar without owners leaves
// no trace in the map. Owners are cut after the last slash: "/card/IMG_0001.JPG" becomes
// "IMG_0001.JPG".
std::map<std::string, std::set<std::string>> OwnersByName(const ScanResult& r) {
  std::map<std::string, std::set<std::string>> out;
  for (const Sidecar& s : r.Sidecars) {
    for (const std::string& owner : s.OwnerPaths) out[s.File.Name].insert(owner.substr(owner.rfind('/') + 1));
  }
  return out;
}

TEST(Sidecars, ScanFindsEachMakersSidecarsAndLeavesOrphansOut) {
  TempDir dir;
  const std::string card = dir / "DCIM/100CANON";
  MakeDirs(card);
  MakeDirs(dir / "DCIM/100GOPRO");
  // IMG_0001.xmp has two owners, and img_0002.CR3.XMP keeps the photo's extension inside its own
  // name and differs from it in letter case. IMG_0009.xmp and orphan.thm have no photo to belong
  // to.
  for (const char* name : {"IMG_0001.CR3", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.CR3", "img_0002.CR3.XMP",
                           "MVI_0003.MOV", "MVI_0003.THM", "P1010004.JPG", "P1010004.WAV", "IMG_0009.xmp",
                           "orphan.thm"}) {
    // The seven bytes are what the size check on MVI_0003.THM reads back below.
    WriteFile(card + "/" + name, std::string(7, 'x'));
  }
  // GL010123.LRV must find GX010123.MP4 although their second letters differ. GL019999.LRV has no
  // video with its number, so it is left out of the expected map.
  for (const char* name : {"GX010123.MP4", "GL010123.LRV", "GX010123.THM", "GOPR0124.MP4", "GOPR0124.LRV",
                           "GL019999.LRV"}) {
    WriteFile(dir / "DCIM/100GOPRO/" + name, "y");
  }
  // Same base name in another folder is not a match.
  MakeDirs(dir / "DCIM/101CANON");
  WriteFile(dir / "DCIM/101CANON/IMG_0002.xmp", "z");

  const ScanResult r = ScanLocalFolder(dir.path(), ScanOptions{});
  ASSERT_EQ(r.Status, ScanStatus::Ok);
  // Sidecars are never items.
  for (const PhotoItem& item : r.Items) EXPECT_TRUE(KindOfExtension(item.Extension) != FileKind::Unknown) << item.Name;
  // Five from 100CANON (two CR3, two JPG, one MOV) and the two MP4 files from 100GOPRO.
  EXPECT_EQ(r.Items.size(), 7u);
  const std::map<std::string, std::set<std::string>> expected = {
      {"IMG_0001.xmp", {"IMG_0001.CR3", "IMG_0001.JPG"}},
      {"img_0002.CR3.XMP", {"IMG_0002.CR3"}},
      {"MVI_0003.THM", {"MVI_0003.MOV"}},
      {"P1010004.WAV", {"P1010004.JPG"}},
      {"GL010123.LRV", {"GX010123.MP4"}},
      {"GX010123.THM", {"GX010123.MP4"}},
      {"GOPR0124.LRV", {"GOPR0124.MP4"}},
  };
  // Comparing whole maps catches a sidecar that should have been left out as well as one that is
  // missing.
  EXPECT_EQ(OwnersByName(r), expected);
  const auto thm = std::find_if(r.Sidecars.begin(), r.Sidecars.end(), [](const Sidecar& s) { return s.File.Name == "MVI_0003.THM"; });
  // Must be fatal, because the iterator is dereferenced right after.
  ASSERT_NE(thm, r.Sidecars.end());
  EXPECT_EQ(thm->File.Path, card + "/MVI_0003.THM");
  EXPECT_EQ(thm->File.Size, 7u);
  EXPECT_NE(thm->File.ModifiedTime, 0u);

  // With raw files left out, the raw file's own sidecar goes with it; the shared one stays
  // with the JPEG.
  ScanOptions noRaw;
  noRaw.IncludeRaw = false;
  const auto withoutRaw = OwnersByName(ScanLocalFolder(dir.path(), noRaw));
  EXPECT_EQ(withoutRaw.count("img_0002.CR3.XMP"), 0u);
  EXPECT_EQ(withoutRaw.at("IMG_0001.xmp"), std::set<std::string>{"IMG_0001.JPG"});
}

TEST(Sidecars, SharedSidecarIsFreedOnlyWithItsLastOwner) {
  std::vector<PhotoItem> items(3);
  const char* names[] = {"IMG_0001.CR3", "IMG_0001.JPG", "IMG_0002.CR3"};
  for (size_t i = 0; i < 3; ++i) {
    items[i].Name = names[i];
    items[i].Path = std::string("/card/") + names[i];
    items[i].Extension = ExtensionOf(names[i]);
    items[i].Kind = KindOfExtension(items[i].Extension);
  }
  // Two of the five candidates match. The others fall out for a different folder, for a number no
  // photo has, and for .txt, which is no sidecar extension even though IMG_0001 exists.
  const std::vector<Sidecar> sidecars =
      MatchSidecars(items, {{"/card/IMG_0001.XMP", "IMG_0001.XMP", 1, 1}, {"/card/IMG_0002.xmp", "IMG_0002.xmp", 1, 1},
                            {"/other/IMG_0002.xmp", "IMG_0002.xmp", 1, 1}, {"/card/IMG_0003.xmp", "IMG_0003.xmp", 1, 1},
                            {"/card/IMG_0001.txt", "IMG_0001.txt", 1, 1}});
  ASSERT_EQ(sidecars.size(), 2u);
  // The shared sidecar is found through the JPEG as well, not just through the raw file.
  EXPECT_EQ(SidecarsOf(sidecars, "/card/IMG_0001.JPG").size(), 1u);
  EXPECT_TRUE(SidecarsOf(sidecars, "/card/missing.JPG").empty());
  const auto names_of = [](const std::vector<const Sidecar*>& freed) {
    std::set<std::string> out;
    for (const Sidecar* s : freed) out.insert(s->File.Path);
    return out;
  };
  // IMG_0001.JPG still owns the sidecar, so giving up the raw file alone frees nothing.
  EXPECT_EQ(names_of(SidecarsFreedBy(sidecars, {"/card/IMG_0001.CR3"})), std::set<std::string>{});
  EXPECT_EQ(names_of(SidecarsFreedBy(sidecars, {"/card/IMG_0001.CR3", "/card/IMG_0001.JPG"})),
            std::set<std::string>{"/card/IMG_0001.XMP"});
  // This sidecar has a single owner, so that one path is enough.
  EXPECT_EQ(names_of(SidecarsFreedBy(sidecars, {"/card/IMG_0002.CR3"})), std::set<std::string>{"/card/IMG_0002.xmp"});
}

// Device files are matched on their pseudo-paths' folders the same way.
TEST(Sidecars, DevicePathsMatchByTheirFolder) {
  // The path holds no slash, so the folder has to be told from the name by the backslashes.
  PhotoItem item;
  item.Name = "IMG_0001.HEIC";
  item.Path = "mtpfile|phone|DCIM\\100APPLE\\IMG_0001.HEIC";
  item.Extension = ".heic";
  item.Kind = FileKind::Jpeg;
  const std::vector<Sidecar> s = MatchSidecars(
      {item}, {{"mtpfile|phone|DCIM\\100APPLE\\IMG_0001.xmp", "IMG_0001.xmp", 1, 1},
               {"mtpfile|phone|DCIM\\101APPLE\\IMG_0001.xmp", "IMG_0001.xmp", 1, 1}});
  // Both candidates carry the same name; 100APPLE against 101APPLE is the sole difference that can
  // decide the match.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].File.Path, "mtpfile|phone|DCIM\\100APPLE\\IMG_0001.xmp");
}

}  // namespace
}  // namespace OstrelPhotos
