// The gallery list on its own: what a new list carries over by path, selection ranges, and the
// hashes and groups it keeps per position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "photos/ui/gallery_list.h"

namespace {

using OstrelImport::GalleryList;
using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

PhotoItem Item(const std::string& name, uint64_t time, FileKind kind = FileKind::Jpeg,
               uint64_t size = 10) {
  PhotoItem item;
  item.Name = name;
  item.Path = "/card/" + name;
  item.Size = size;
  item.ModifiedTime = time;
  item.Kind = kind;
  return item;
}

std::vector<std::string> Names(const std::vector<PhotoItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.Name);
  return names;
}

TEST(GalleryList, ANewListIsSortedAndCarriesSelectionFocusAndAnchorByPath) {
  GalleryList list;
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3), Item("D", 4)}, false);
  EXPECT_EQ(Names(list.Items), (std::vector<std::string>{"D", "C", "B", "A"}));  // newest first
  ASSERT_TRUE(list.SetSelected(list.IndexOf("/card/B"), true));
  list.Focused = list.IndexOf("/card/C");
  list.Anchor = list.IndexOf("/card/B");

  // Oldest first, A filtered out: positions move, the choices follow their paths.
  const GalleryList::Replaced replaced = list.Replace({Item("D", 4), Item("C", 3), Item("B", 2)}, true);
  EXPECT_EQ(Names(list.Items), (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_FALSE(replaced.FocusLost);
  EXPECT_EQ(list.Focused, 1);
  EXPECT_EQ(list.Anchor, 0);
  EXPECT_EQ(list.SelectedCount, 1u);
  EXPECT_TRUE(list.IsSelected(0));

  // The focused and the anchor item go: both are forgotten, the loss is reported once.
  EXPECT_TRUE(list.Replace({Item("B", 2)}, true).FocusLost);
  EXPECT_EQ(list.Focused, -1);
  EXPECT_EQ(list.Anchor, 0);
  EXPECT_FALSE(list.Replace({Item("D", 4)}, true).FocusLost);  // nothing was focused any more
  EXPECT_EQ(list.Anchor, -1);

  // A filtered-out selected path comes back selected.
  list.Replace({Item("B", 2), Item("D", 4)}, true);
  EXPECT_TRUE(list.IsSelected(list.IndexOf("/card/B")));
  EXPECT_EQ(list.SelectedCount, 1u);
}

TEST(GalleryList, HashesFollowTheirPathWhileTheContentStaysTheSame) {
  GalleryList list;
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3)}, true);
  list.ApplyHashes({"/card/A", "/card/B", "/card/C"}, {10, 10, 99}, {1, 2, 3},
                   {0x0FULL, std::nullopt, 0xF0ULL});
  EXPECT_EQ(list.Hashes[0], 0x0FULL);
  EXPECT_EQ(list.HashFailed[1], 1);  // tried, gave nothing
  EXPECT_FALSE(list.Hashes[2]);      // the file changed while it was hashed: not taken
  EXPECT_EQ(list.HashFailed[2], 0);

  // B keeps its failure; A's content changed: reported, its hash dropped.
  const GalleryList::Replaced replaced =
      list.Replace({Item("A", 1, FileKind::Jpeg, 11), Item("B", 2), Item("C", 3)}, true);
  EXPECT_EQ(replaced.ContentChanged, (std::vector<std::string>{"/card/A"}));
  EXPECT_FALSE(list.Hashes[0]);
  EXPECT_EQ(list.HashFailed[1], 1);
  EXPECT_EQ(Names(list.Unhashed()), (std::vector<std::string>{"A", "C"}));
}

TEST(GalleryList, RangesTakeEitherOrderAreClampedAndSayWhetherAnythingChanged) {
  GalleryList list;
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3), Item("D", 4), Item("E", 5)}, true);
  struct Case {
    int a, b;
    bool on, changed;
    size_t count;
  } cases[] = {
      {3, 1, true, true, 3},    // B..D
      {1, 3, true, false, 3},   // already so
      {-5, 0, true, true, 4},   // clamped at the start
      {4, 99, true, true, 5},   // clamped at the end
      {2, 2, false, true, 4},   // one off
      {7, 9, false, false, 4},  // beyond the list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.SetRange(c.a, c.b, c.on), c.changed) << c.a << ".." << c.b;
    EXPECT_EQ(list.SelectedCount, c.count) << c.a << ".." << c.b;
    EXPECT_EQ(list.SelectedItems().size(), c.count);
  }
  EXPECT_EQ(list.SelectedBytes(), 40u);
  EXPECT_FALSE(list.SetSelected(5, true));  // outside

  // A rescan forgets the selected paths that left the source (D, E); deselecting all also
  // forgets the paths the filters hide now (B).
  list.ForgetSelectedPathsNotIn({Item("A", 1), Item("B", 2), Item("C", 3)});
  EXPECT_EQ(list.SelectedPaths.size(), 2u);
  list.Replace({Item("A", 1)}, true);
  EXPECT_EQ(list.SelectedCount, 1u);
  EXPECT_TRUE(list.ClearSelection());
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3)}, true);
  EXPECT_EQ(list.SelectedCount, 0u);
  EXPECT_FALSE(list.ClearSelection());
}

TEST(GalleryList, HashesSettleWhenEveryPhotoIsKnownAndGroupsCoverTheList) {
  GalleryList list;
  EXPECT_FALSE(list.HashesSettled());  // an empty list never is
  list.Replace({Item("A", 1), Item("B", 2), Item("V", 3, FileKind::Video), Item("C", 4)}, true);
  EXPECT_FALSE(list.HashesSettled());
  EXPECT_EQ(Names(list.Unhashed()), (std::vector<std::string>{"A", "B", "C"}));  // no video
  list.ApplyHashes({"/card/A", "/card/B", "/card/C"}, {10, 10, 10}, {1, 2, 4},
                   {0x00ULL, 0x01ULL, std::nullopt});
  EXPECT_TRUE(list.HashesSettled());

  EXPECT_TRUE(list.Regroup(OstrelPhotos::SimilarityThreshold(80), true));
  EXPECT_TRUE(list.GroupingActive);
  ASSERT_EQ(list.Groups.size(), 3u);  // A+B, the video, C
  EXPECT_EQ(list.Groups[0].count, 2u);
  EXPECT_EQ(list.GroupOf, (std::vector<int32_t>{0, 0, 1, 2}));
  EXPECT_FALSE(list.Regroup(OstrelPhotos::SimilarityThreshold(80), true));  // the same groups
  list.Regroup(OstrelPhotos::SimilarityThreshold(80), false);
  EXPECT_FALSE(list.GroupingActive);
  list.ClearGroups();
  EXPECT_TRUE(list.Groups.empty());
  EXPECT_EQ(list.GroupOf, (std::vector<int32_t>{-1, -1, -1, -1}));
}

// Shoots take each tile's capture moment: its own, else its pair's raw's, else its file time; a
// moment read for other content (the file changed since) counts for nothing.
TEST(GalleryList, ShootTimesComeFromCaptureMomentsOfTheTileOrItsPair) {
  GalleryList list;
  constexpr uint64_t minute = 60 * OstrelPhotos::kTicksPerSecond;
  // File times: all within three minutes, one shoot by them.
  std::vector<PhotoItem> files = {Item("P.NEF", 3 * minute, FileKind::Raw), Item("P.JPG", 3 * minute),
                                   Item("Q.JPG", 2 * minute), Item("R.JPG", minute), Item("S.JPG", 0)};
  for (PhotoItem& file : files) file.Extension = file.Kind == FileKind::Raw ? ".nef" : ".jpg";
  std::vector<PhotoItem> shown = list.CollapsePairs(std::move(files));
  list.Replace(std::move(shown), false);
  ASSERT_EQ(Names(list.Items), (std::vector<std::string>{"P.JPG", "Q.JPG", "R.JPG", "S.JPG"}));
  list.SplitShoots(30 * minute);
  ASSERT_EQ(list.Shoots.size(), 1u);
  const auto put = [&](const std::string& name, uint64_t size, uint64_t mtime, std::optional<uint64_t> ticks) {
    list.CaptureTimes["/card/" + name] = GalleryList::CaptureTime{size, mtime, ticks};
  };
  put("P.NEF", 10, 3 * minute, 500 * minute);  // the pair's time from its raw
  put("Q.JPG", 10, 2 * minute, 499 * minute);
  put("R.JPG", 99, minute, 498 * minute);      // read for other content: ignored
  put("S.JPG", 10, 0, std::nullopt);           // names no time: its file time
  EXPECT_EQ(list.ShootTimeOf(0), 500 * minute);
  EXPECT_EQ(list.ShootTimeOf(2), minute);
  EXPECT_TRUE(list.CaptureTimeKnown(list.Items[3]));
  EXPECT_FALSE(list.CaptureTimeKnown(list.Items[2]));
  list.SplitShoots(30 * minute);
  ASSERT_EQ(list.Shoots.size(), 2u);
  EXPECT_EQ(list.Shoots[0].Count, 2u);
  EXPECT_EQ(list.Shoots[0].Earliest, 499 * minute);
  EXPECT_EQ(list.ShootOf(1), 0);
  EXPECT_EQ(list.ShootOf(2), 1);
  EXPECT_EQ(list.ShootOf(4), -1);
}

}  // namespace

namespace {

PhotoItem Named(const std::string& name, uint64_t time, uint64_t size) {
  PhotoItem item = Item(name, time, FileKind::Unknown, size);
  item.Extension = OstrelPhotos::ExtensionOf(name);
  item.Kind = OstrelPhotos::KindOfExtension(item.Extension);
  return item;
}

// A RAW+JPEG pair is one item standing for two files: counts, sizes and what an import takes
// follow the files and the pair option; the raw describes the pair.
TEST(GalleryList, APairIsOneItemOfTwoFiles) {
  GalleryList list;
  std::vector<PhotoItem> scanned{Named("DSC_1.JPG", 5, 100), Named("DSC_1.NEF", 5, 900),
                                 Named("DSC_2.JPG", 9, 50)};
  list.Replace(list.CollapsePairs(scanned), false);
  ASSERT_EQ(Names(list.Items), (std::vector<std::string>{"DSC_2.JPG", "DSC_1.JPG"}));
  EXPECT_EQ(list.FileCount(), 3u);
  EXPECT_EQ(list.PairBadges.at("/card/DSC_1.JPG"), "NEF+JPG");
  EXPECT_EQ(list.MetadataItem(1).Name, "DSC_1.NEF");
  EXPECT_EQ(list.MetadataItem(0).Name, "DSC_2.JPG");
  list.SetSelected(0, true);
  list.SetSelected(1, true);
  EXPECT_EQ(list.SelectedBytes(), 1050u);
  using OstrelPhotos::PairImport;
  const struct {
    PairImport option;
    std::vector<std::string> files;
  } cases[] = {{PairImport::Both, {"DSC_2.JPG", "DSC_1.NEF", "DSC_1.JPG"}},
               {PairImport::RawOnly, {"DSC_2.JPG", "DSC_1.NEF"}},
               {PairImport::PictureOnly, {"DSC_2.JPG", "DSC_1.JPG"}}};
  for (const auto& c : cases) {
    EXPECT_EQ(Names(list.SelectedFiles(c.option)), c.files) << static_cast<int>(c.option);
  }
  // With the raws filtered out, the JPEG is a tile of its own again.
  list.Replace(list.CollapsePairs({Named("DSC_1.JPG", 5, 100), Named("DSC_2.JPG", 9, 50)}), false);
  EXPECT_TRUE(list.PairBadges.empty());
  EXPECT_EQ(list.FileCount(), 2u);
}

TEST(GalleryList, MarksSurviveRebuildsAndClearAndSelectPicksAddsThem) {
  GalleryList list;
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3)}, false);
  list.Marks.Set(list.Items[0], OstrelPhotos::PhotoMark::Pick);    // C
  list.Marks.Set(list.Items[2], OstrelPhotos::PhotoMark::Reject);  // A
  list.SetSelected(1, true);                                       // B
  list.Clear();
  list.Replace({Item("A", 1), Item("B", 2), Item("C", 3)}, false);
  EXPECT_EQ(list.MarkOf(0), OstrelPhotos::PhotoMark::Pick);
  EXPECT_EQ(list.MarkOf(2), OstrelPhotos::PhotoMark::Reject);
  list.SetSelected(1, true);
  EXPECT_TRUE(list.SelectPicks());
  EXPECT_EQ(Names(list.SelectedItems()), (std::vector<std::string>{"C", "B"}));
  EXPECT_FALSE(list.SelectPicks());
}

TEST(GalleryList, ShootsFollowTheListOrder) {
  GalleryList list;
  constexpr uint64_t minute = 60 * OstrelPhotos::kTicksPerSecond;
  list.Replace({Item("A", 0), Item("B", 2 * minute), Item("C", 90 * minute), Item("D", 91 * minute)}, false);
  list.SplitShoots(30 * minute);
  ASSERT_EQ(list.Shoots.size(), 2u);
  EXPECT_EQ(list.ShootOf(0), 0);  // D, C: the newest shoot comes first
  EXPECT_EQ(list.ShootOf(2), 1);
  EXPECT_EQ(OstrelPhotos::NewestShoot(list.Shoots), 0);
  list.SplitShoots(0);
  EXPECT_TRUE(list.Shoots.empty());
  EXPECT_EQ(list.ShootOf(0), -1);
}

}  // namespace
