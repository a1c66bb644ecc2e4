// Shots from names, picks and rejects by path and fingerprint, and shoots split by time gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/photo_marks.h"
#include "sources/shoot_split.h"
#include "sources/shot_pairs.h"

namespace {

using namespace OstrelPhotos;

PhotoItem Item(const std::string& path, uint64_t size = 10, uint64_t time = 100) {
  PhotoItem item;
  item.Path = path;
  item.Name = path.substr(path.find_last_of("/\\") + 1);
  item.Extension = ExtensionOf(item.Name);
  item.Kind = KindOfExtension(item.Extension);
  item.Size = size;
  item.ModifiedTime = time;
  return item;
}

// Each shot written as its members' names joined by "+", shots joined by " | ", with the badge.
std::string Describe(const std::vector<PhotoItem>& items) {
  std::string out;
  for (const Shot& shot : BuildShots(items)) {
    if (!out.empty()) out += " | ";
    for (size_t i = 0; i < shot.Members.size(); ++i) {
      out += (i ? "+" : "") + items[shot.Members[i]].Path;
    }
    out += " [" + ShotBadge(shot, items) + "]";
  }
  return out;
}

TEST(Shots, NamesMakeOneShotPerPressOfTheShutter) {
  struct Case {
    std::vector<std::string> paths;
    std::string shots;
  } cases[] = {
      {{"/c/DSC_0001.JPG", "/c/DSC_0001.NEF", "/c/DSC_0001.XMP"},
       "/c/DSC_0001.NEF+/c/DSC_0001.JPG+/c/DSC_0001.XMP [NEF+JPG]"},
      // Letter case does not split a pair; the folder does.
      {{"/c/dsc_0002.jpg", "/c/DSC_0002.NEF"}, "/c/DSC_0002.NEF+/c/dsc_0002.jpg [NEF+JPG]"},
      {{"/c/a/DSC_0003.NEF", "/c/b/DSC_0003.JPG"}, "/c/a/DSC_0003.NEF [NEF] | /c/b/DSC_0003.JPG [JPEG]"},
      {{"/c/DSC_0004.JPG"}, "/c/DSC_0004.JPG [JPEG]"},
      // A camera's files: folders joined by backslashes.
      {{"mtpfile|cam|DCIM\\100\\DSC_9.NEF", "mtpfile|cam|DCIM\\100\\dsc_9.JPG", "mtpfile|cam|DCIM\\101\\DSC_9.JPG"},
       "mtpfile|cam|DCIM\\100\\DSC_9.NEF+mtpfile|cam|DCIM\\100\\dsc_9.JPG [NEF+JPG] | mtpfile|cam|DCIM\\101\\DSC_9.JPG [JPEG]"},
      {{"/c/P1.HEIC", "/c/P1.NRW"}, "/c/P1.NRW+/c/P1.HEIC [NRW+HEIF]"},
      // A video never pairs; a second picture of one base name is a shot of its own.
      {{"/c/M1.JPG", "/c/M1.MOV"}, "/c/M1.JPG [JPEG] | /c/M1.MOV [VIDEO]"},
      {{"/c/D5.JPG", "/c/d5.jpg", "/c/D5.NEF"}, "/c/D5.NEF+/c/D5.JPG [NEF+JPG] | /c/d5.jpg [JPEG]"},
      // A sidecar with nothing to travel with stays on its own; one with a dot-less name too.
      {{"/c/lone.xmp", "/c/X.NEF"}, "/c/lone.xmp [—] | /c/X.NEF [NEF]"},
  };
  for (const Case& c : cases) {
    std::vector<PhotoItem> items;
    for (const std::string& p : c.paths) items.push_back(Item(p));
    EXPECT_EQ(Describe(items), c.shots) << c.paths.front();
  }
}

TEST(Shots, TheTileTakesThePictureAndThePanelTheRaw) {
  const std::vector<PhotoItem> items{Item("/c/A.NEF"), Item("/c/A.JPG"), Item("/c/B.NEF")};
  const auto shots = BuildShots(items);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(items[shots[0].PictureSource()].Name, "A.JPG");
  EXPECT_EQ(items[shots[0].MetadataSource()].Name, "A.NEF");
  EXPECT_EQ(items[shots[1].PictureSource()].Name, "B.NEF");
}

TEST(Shots, ThePairOptionChoosesTheMembers) {
  const std::vector<PhotoItem> items{Item("/c/A.JPG"), Item("/c/A.NEF"), Item("/c/A.xmp"),
                                     Item("/c/B.JPG")};
  const auto shots = BuildShots(items);
  ASSERT_EQ(shots.size(), 2u);
  auto names = [&](const std::vector<size_t>& members) {
    std::string out;
    for (size_t m : members) out += items[m].Name + " ";
    return out;
  };
  EXPECT_EQ(names(MembersToImport(shots[0], PairImport::Both)), "A.NEF A.JPG A.xmp ");
  EXPECT_EQ(names(MembersToImport(shots[0], PairImport::RawOnly)), "A.NEF A.xmp ");
  EXPECT_EQ(names(MembersToImport(shots[0], PairImport::PictureOnly)), "A.JPG A.xmp ");
  // A lone JPEG is imported whatever the option says about pairs.
  EXPECT_EQ(names(MembersToImport(shots[1], PairImport::RawOnly)), "B.JPG ");
}

TEST(Shots, APairIsHeldBackUnlessEveryPlannedMemberIsProven) {
  const std::vector<std::string> planned{"/c/A.NEF", "/c/A.JPG", "/c/B.NEF", "/c/a/C.NEF",
                                         "/c/b/C.JPG", "/c/B.MOV", "/c/B.XMP"};
  EXPECT_TRUE(ShotsNotWhollyProven(planned, {planned.begin(), planned.end()}).empty());
  // A.JPG failed: A.NEF stays with it. B and the two C files are shots of their own; a video
  // or a sidecar of B's name that failed holds nothing back.
  EXPECT_EQ(ShotsNotWhollyProven(planned, {"/c/A.NEF", "/c/a/C.NEF"}),
            (std::set<std::string>{"/c/A.JPG", "/c/A.NEF"}));
}

TEST(PhotoMarksStore, MarksFollowPathAndFingerprint) {
  PhotoMarks marks;
  const PhotoItem a = Item("/c/A.JPG", 10, 100);
  EXPECT_EQ(marks.Get(a), PhotoMark::None);
  EXPECT_TRUE(marks.Set(a, PhotoMark::Pick));
  EXPECT_FALSE(marks.Set(a, PhotoMark::Pick));
  // A rescan brings a fresh record of the same file: the mark is found again.
  EXPECT_EQ(marks.Get(Item("/c/A.JPG", 10, 100)), PhotoMark::Pick);
  // Rewritten under the same name: another photo, unmarked.
  EXPECT_EQ(marks.Get(Item("/c/A.JPG", 11, 100)), PhotoMark::None);
  EXPECT_EQ(marks.Get(Item("/c/A.JPG", 10, 101)), PhotoMark::None);
  EXPECT_TRUE(marks.Set(a, PhotoMark::Reject));
  EXPECT_EQ(marks.Get(a), PhotoMark::Reject);
  EXPECT_TRUE(marks.Set(a, PhotoMark::None));
  EXPECT_EQ(marks.Size(), 0u);
}

TEST(PhotoMarksStore, Filters) {
  struct Case {
    PhotoMark mark;
    bool all, picks, noRejects;
  } cases[] = {{PhotoMark::None, true, false, true},
               {PhotoMark::Pick, true, true, true},
               {PhotoMark::Reject, true, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PassesMarkFilter(c.mark, MarkFilter::All), c.all);
    EXPECT_EQ(PassesMarkFilter(c.mark, MarkFilter::PicksOnly), c.picks);
    EXPECT_EQ(PassesMarkFilter(c.mark, MarkFilter::HideRejects), c.noRejects);
  }
}

TEST(Shoots, GapsInCaptureTimeSplitTheList) {
  constexpr uint64_t s = kTicksPerSecond;
  struct Case {
    std::vector<uint64_t> seconds;
    uint64_t gap;
    std::vector<std::pair<size_t, size_t>> shoots;  // start, count
    int newest;
  } cases[] = {
      {{}, 60, {}, -1},
      {{100}, 60, {{0, 1}}, 0},
      // Newest first, as the gallery shows by default; exactly the gap stays together.
      {{1000, 990, 930, 100, 50}, 60, {{0, 3}, {3, 2}}, 0},
      {{50, 100, 930, 990, 1000}, 60, {{0, 2}, {2, 3}}, 1},
      {{50, 100, 930, 990, 1000}, 0, {{0, 5}}, 0},
      {{10, 20, 30}, 5, {{0, 1}, {1, 1}, {2, 1}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> times;
    for (uint64_t t : c.seconds) times.push_back(t * s);
    const auto shoots = SplitIntoShoots(times, c.gap * s);
    std::vector<std::pair<size_t, size_t>> got;
    for (const Shoot& shoot : shoots) got.emplace_back(shoot.Start, shoot.Count);
    EXPECT_EQ(got, c.shoots) << c.seconds.size() << " photos, gap " << c.gap;
    EXPECT_EQ(NewestShoot(shoots), c.newest);
  }
}

}  // namespace
