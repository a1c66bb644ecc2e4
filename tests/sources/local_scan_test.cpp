/*
 * Runs ScanLocalFolder over real temporary folder trees and checks the status, error code, partial
 * flag, failed folders and items it returns. The usual path is to write a tree, scan it with
 * AllKinds, and reduce the result with Names where order matters or PathSet where it does not.
 * Permission tests set the modes first and then scan inside AsUnprivileged, whose body reports its
 * verdict as an int. Tests that need a mount hold it in an object declared after the TempDir, so
 * it is undone first, and skip where it cannot be made. The last tests check extension, badge and
 * ordering functions on plain values, without a scan.
 */
#include "sources/local_scan.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace OstrelPhotos {
namespace {

using OstrelTest::MakeDirs;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Keeps the order of the scan, so comparing the result with a vector checks the sorting as well as
// the contents.
std::vector<std::string> Names(const ScanResult& r) {
  std::vector<std::string> names;
  for (const auto& item : r.Items) names.push_back(item.Name);
  return names;
}

// Drops the order and merges equal paths, so an item listed twice under one path does not show
// here; compare Items.size() too where that matters.
std::set<std::string> PathSet(const ScanResult& r) {
  std::set<std::string> paths;
  for (const auto& item : r.Items) paths.insert(item.Path);
  return paths;
}

// Permission checks need an unprivileged user: root reads everything.
int AsUnprivileged(const std::function<int()>& body) {
  // The verdict travels back as the body's int, 0 for success, so a body returns a code of its own
  // instead of using EXPECT macros.
  return OstrelTest::RunningAsRoot() ? OstrelTest::RunAsNobody(body) : body();
}

// The fields are filled by position: subfolders, raw, JPEG, video. All four are bools, so a change
// of their order in ScanOptions would still compile and quietly switch the wrong kinds.
ScanOptions AllKinds(bool subfolders = true) { return ScanOptions{subfolders, true, true, true}; }

TEST(ScanLocalFolder, RootProblemsGiveMappedStatusAndNoItems) {
  TempDir dir;
  WriteFile(dir / "file.jpg", "x");
  // The last two rows share a status and differ only in the error code: a name that does not exist
  // gives 2, while a path that runs on through a regular file gives 3.
  struct Case {
    std::string root;
    ScanStatus status;
    uint32_t error;
  } cases[] = {
      {"", ScanStatus::EmptyPath, 0},
      {dir / "file.jpg", ScanStatus::NotADirectory, 0},
      {dir / "missing", ScanStatus::NotFound, 2},
      {dir / "file.jpg/below", ScanStatus::NotFound, 3},
  };
  for (const auto& c : cases) {
    const ScanResult r = ScanLocalFolder(c.root, AllKinds());
    EXPECT_EQ(r.Status, c.status) << c.root;
    EXPECT_EQ(r.ErrorCode, c.error) << c.root;
    // A root that cannot be scanned is told by Status alone; Partial is kept for scans that did
    // start and lost something below the root.
    EXPECT_FALSE(r.Partial) << c.root;
    EXPECT_TRUE(r.Items.empty()) << c.root;
  }
}

TEST(ScanLocalFolder, ClassifiesByExtensionAndFillsEveryField) {
  TempDir dir;
  WriteFile(dir / "DSC_0001.NEF", "raw-bytes");
  WriteFile(dir / "sub/dsc_0001.nef", "r");
  WriteFile(dir / "A.b.JPEG", "j");
  WriteFile(dir / "x.nrw", "n");
  WriteFile(dir / "p.jpg", "p");
  WriteFile(dir / "c.Mp4", "m");
  WriteFile(dir / "c.MOV", "m");
  // Each name misses for its own reason: no dot at all, a known extension that is not the last
  // one, a dot with nothing after it, and extensions that belong to no kind.
  for (const char* skipped : {"README", "clip.MP4.part", "photo.", "x.tif", "x.xmp", "x.wav"}) {
    WriteFile(dir / skipped, "s");
  }
  // Set after the file is written, since writing would move the time again. The odd nanoseconds
  // show how much of the fraction survives.
  OstrelTest::SetMtime(dir / "DSC_0001.NEF", 1600000000, 123456789);

  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  ASSERT_EQ(r.Status, ScanStatus::Ok);
  EXPECT_FALSE(r.Partial);
  EXPECT_EQ(r.ErrorCode, 0u);
  // Sorted by name, case-insensitive; same names in two folders have no defined order.
  EXPECT_EQ(Names(r).size(), 7u);
  struct Expect {
    std::string path, extension;
    FileKind kind;
  } expected[] = {
      {dir / "A.b.JPEG", ".jpeg", FileKind::Jpeg}, {dir / "c.Mp4", ".mp4", FileKind::Video},
      {dir / "c.MOV", ".mov", FileKind::Video},    {dir / "DSC_0001.NEF", ".nef", FileKind::Raw},
      {dir / "sub/dsc_0001.nef", ".nef", FileKind::Raw}, {dir / "p.jpg", ".jpg", FileKind::Jpeg},
      {dir / "x.nrw", ".nrw", FileKind::Raw},
  };
  for (const auto& e : expected) {
    const auto it = std::find_if(r.Items.begin(), r.Items.end(),
                                 [&](const PhotoItem& item) { return item.Path == e.path; });
    // Stops the test here when the item is missing, because the lines below dereference the
    // iterator.
    ASSERT_NE(it, r.Items.end()) << e.path;
    EXPECT_EQ(it->Extension, e.extension) << e.path;
    EXPECT_EQ(it->Kind, e.kind) << e.path;
    EXPECT_FALSE(it->AlreadyImported);
    // The name keeps its letter case although Extension is lower-cased: "A.b.JPEG" stays as it is
    // beside ".jpeg".
    EXPECT_EQ(it->Name, e.path.substr(e.path.rfind('/') + 1));
  }
  // Needs no end() check: the loop above has already asserted that this file is listed. The match
  // is exact, so "dsc_0001.nef" in the subfolder is not taken for it.
  const auto nef = std::find_if(r.Items.begin(), r.Items.end(),
                                [](const PhotoItem& i) { return i.Name == "DSC_0001.NEF"; });
  EXPECT_EQ(nef->Size, 9u);
  // Time is counted in 100 ns ticks from 1601, which lies 11644473600 s before the Unix epoch. The
  // 123456789 ns become 1234567 ticks with the remainder dropped, so the whole value is
  // 132444736001234567.
  EXPECT_EQ(nef->ModifiedTime, (1600000000ull + 11644473600ull) * 10000000ull + 1234567ull);
  // Neighbours may compare equal: "DSC_0001.NEF" and "sub/dsc_0001.nef" differ only in letter
  // case, so a strict "less than" would fail on them.
  for (size_t i = 1; i < r.Items.size(); ++i) {
    EXPECT_LE(CompareNamesIgnoringCase(r.Items[i - 1].Name, r.Items[i].Name), 0);
  }
}

TEST(ScanLocalFolder, TrailingSeparatorDoesNotChangeTheListing) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "a");
  WriteFile(dir / "DCIM/100/b.nef", "b");
  const ScanResult plain = ScanLocalFolder(dir.path(), AllKinds());
  const ScanResult slashed = ScanLocalFolder(dir.path() + "/", AllKinds());
  // Whole paths are compared, so a doubled separator such as "//a.jpg" in the slashed listing
  // would fail the test.
  const std::set<std::string> expected{dir / "a.jpg", dir / "DCIM/100/b.nef"};
  EXPECT_EQ(PathSet(plain), expected);
  EXPECT_EQ(PathSet(slashed), expected);
}

TEST(ScanLocalFolder, SubfoldersOnlyWhenAsked) {
  TempDir dir;
  WriteFile(dir / "DCIM/100NIKON/DSC_0001.NEF", "a");
  WriteFile(dir / "DCIM/101NIKON/DSC_0002.JPG", "b");
  const ScanResult flat = ScanLocalFolder(dir.path(), AllKinds(false));
  EXPECT_EQ(flat.Status, ScanStatus::Ok);
  EXPECT_FALSE(flat.Partial);
  // Both files lie two levels down, so a flat scan finds nothing. That is still Ok and not
  // Partial: folders left out on request do not count as failures.
  EXPECT_TRUE(flat.Items.empty());
  EXPECT_EQ(ScanLocalFolder(dir.path(), AllKinds(true)).Items.size(), 2u);
}

TEST(ScanLocalFolder, DollarNamesSkippedDotNamesKept) {
  TempDir dir;
  // A "$" folder is skipped with everything in it, and a "$" file is skipped too, although the
  // extension of both pictures is a known one.
  WriteFile(dir / "$RECYCLE.BIN/deleted.jpg", "x");
  WriteFile(dir / "$thumb.jpg", "x");
  WriteFile(dir / ".hidden/inside.jpg", "x");
  WriteFile(dir / ".dotfile.jpg", "x");
  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  EXPECT_EQ(PathSet(r), (std::set<std::string>{dir / ".hidden/inside.jpg", dir / ".dotfile.jpg"}));
}

TEST(ScanLocalFolder, KindFlagsFilterOnlyTheirKinds) {
  TempDir dir;
  for (const char* name : {"a.nef", "b.nrw", "c.jpg", "d.jpeg", "e.mp4", "f.mov"}) {
    WriteFile(dir / name, "x");
  }
  struct Case {
    ScanOptions options;
    std::vector<std::string> names;
  } cases[] = {
      {{true, false, true, true}, {"c.jpg", "d.jpeg", "e.mp4", "f.mov"}},
      {{true, true, false, true}, {"a.nef", "b.nrw", "e.mp4", "f.mov"}},
      {{true, true, true, false}, {"a.nef", "b.nrw", "c.jpg", "d.jpeg"}},
      {{true, false, false, false}, {}},
  };
  // Compares order as well as content. The last case turns every kind off and expects an empty
  // list.
  for (const auto& c : cases) EXPECT_EQ(Names(ScanLocalFolder(dir.path(), c.options)), c.names);
}

TEST(ScanLocalFolder, SymbolicLinksAreNeverFollowed) {
  TempDir dir;
  TempDir outside;
  WriteFile(dir / "DCIM/a.jpg", "a");
  WriteFile(outside / "elsewhere.jpg", "o");
  // Four kinds of link follow: one back to the root, which would recurse, one to a folder outside,
  // one to a picture, and one to nothing. The last two carry a picture's extension, so the name
  // alone would let them in.
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "DCIM/loop").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "elsewhere.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling.jpg").c_str()), 0);
  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  EXPECT_EQ(r.Status, ScanStatus::Ok);
  // A link is passed over by rule, so even the dangling one does not mark the scan as partial.
  EXPECT_FALSE(r.Partial);
  EXPECT_EQ(PathSet(r), std::set<std::string>{dir / "DCIM/a.jpg"});

  // A root given through a link is scanned: only what lies below it is held to the rule.
  ASSERT_EQ(::symlink(dir.path().c_str(), (outside / "card").c_str()), 0);
  // Item paths are built on the root as it was given, not on the folder the link resolves to.
  EXPECT_EQ(PathSet(ScanLocalFolder(outside / "card", AllKinds())),
            std::set<std::string>{outside / "card/DCIM/a.jpg"});
}

// Unmounts (lazily) before the folder holding the mount is removed.
struct BindMount {
  std::string target;
  bool mounted = false;
  BindMount(const std::string& source, const std::string& t) : target(t) {
    // A refused mount is remembered rather than asserted, so the test can skip where it lacks the
    // privilege and the destructor then has nothing to undo.
    mounted = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so the
    // clean-up of the folder does not walk through it.
    if (mounted) ::umount2(target.c_str(), MNT_DETACH);
  }
};

TEST(ScanLocalFolder, FolderReachedTwiceIsListedOnce) {
  TempDir dir;
  WriteFile(dir / "DCIM/a.jpg", "a");
  MakeDirs(dir / "DCIM/again");
  // A bind mount is a real directory and not a link, so the rule against links does not stop it.
  // Entering the root a second time would add "DCIM/again/DCIM/a.jpg".
  const BindMount loop(dir.path(), dir / "DCIM/again");
  if (!loop.mounted) GTEST_SKIP() << "bind mounts are not permitted here";
  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  EXPECT_EQ(r.Status, ScanStatus::Ok);
  EXPECT_EQ(PathSet(r), std::set<std::string>{dir / "DCIM/a.jpg"});
}

TEST(ScanLocalFolder, LargeCardListsEveryFileOnceWithItsOwnFolder) {
  TempDir dir;
  std::set<std::string> expected;
  for (int folder = 0; folder < 6; ++folder) {
    for (int n = 0; n < 500; ++n) {
      // File names repeat in all six folders, so an item joined to the wrong folder yields a wrong
      // or duplicate path. Even numbers are JPG and odd ones NEF.
      const std::string path = dir / ("DCIM/" + std::to_string(100 + folder) + "NIKON/DSC_" +
                                      std::to_string(n) + (n % 2 ? ".NEF" : ".JPG"));
      // Sizes run from 0 to 6 bytes, so empty files are covered and must be listed like the
      // others.
      WriteFile(path, std::string(static_cast<size_t>(n % 7), 'x'));
      expected.insert(path);
    }
  }
  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  // The count comes first because PathSet would hide a file listed twice: 6 folders of 500 files
  // make 3000 items.
  ASSERT_EQ(r.Items.size(), expected.size());
  EXPECT_EQ(PathSet(r), expected);
  for (const auto& item : r.Items) {
    ASSERT_EQ(item.Path.substr(item.Path.rfind('/') + 1), item.Name);
    // Skips "DSC_" and lets stoi stop at the dot: "DSC_123.NEF" gives 123, hence 123 % 7 = 4 bytes
    // and, being odd, Raw.
    const int n = std::stoi(item.Name.substr(4));
    EXPECT_EQ(item.Size, static_cast<uint64_t>(n % 7)) << item.Path;
    EXPECT_EQ(item.Kind, n % 2 ? FileKind::Raw : FileKind::Jpeg) << item.Path;
  }
}

// A real card file system (exFAT through FUSE on a loop device), where it can be set up here.
class ExfatCard {
 public:
  // Each step needs the one before it, and a failed one returns with mounted_ still false, which
  // tests must check before using root(). loopDevice_ is set before mounting, so the destructor
  // frees the device even when the mount fails.
  explicit ExfatCard(const TempDir& dir) : image_(dir / "card.img"), mountPoint_(dir / "mnt") {
    using OstrelTest::RunProcess;
    MakeDirs(mountPoint_);
    if (!OstrelTest::RunningAsRoot()) return;
    if (RunProcess({"truncate", "-s", "32M", image_}).exitCode != 0) return;
    if (RunProcess({"mkfs.exfat", image_}).exitCode != 0) return;
    const auto loop = RunProcess({"losetup", "-f", "--show", image_});
    if (loop.exitCode != 0 || loop.out.empty()) return;
    // losetup prints the device path followed by a newline, which must not end up in the arguments
    // of the later commands.
    loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
    mounted_ = RunProcess({"mount.exfat-fuse", loopDevice_, mountPoint_}).exitCode == 0;
  }
  ~ExfatCard() {
    // Unmounts before detaching, since the loop device is in use for as long as the file system on
    // it is mounted.
    if (mounted_) OstrelTest::RunProcess({"umount", mountPoint_});
    if (!loopDevice_.empty()) OstrelTest::RunProcess({"losetup", "-d", loopDevice_});
  }
  bool mounted() const { return mounted_; }
  const std::string& root() const { return mountPoint_; }

 private:
  std::string image_, mountPoint_, loopDevice_;
  bool mounted_ = false;
};

TEST(ScanLocalFolder, ExfatCardScansLikeAnyFolder) {
  TempDir dir;
  const ExfatCard card(dir);
  if (!card.mounted()) GTEST_SKIP() << "no loop device or exFAT FUSE driver here";
  const std::string root = card.root();
  WriteFile(root + "/DCIM/100NIKON/DSC_0001.NEF", "raw");
  WriteFile(root + "/DCIM/100NIKON/dsc_0002.Jpg", "jpeg");
  WriteFile(root + "/DCIM/100NIKON/with space.MOV", "mov");
  WriteFile(root + "/DCIM/100NIKON/DSC_0001.XMP", "sidecar");
  WriteFile(root + "/$RECYCLE.BIN/old.jpg", "x");
  WriteFile(root + "/.Trashes/501/gone.jpg", "y");
  OstrelTest::SetMtime(root + "/DCIM/100NIKON/DSC_0001.NEF", 1600000000, 0);

  const ScanResult r = ScanLocalFolder(root, AllKinds());
  EXPECT_EQ(r.Status, ScanStatus::Ok);
  EXPECT_FALSE(r.Partial);
  // The sidecar and the "$RECYCLE.BIN" picture are missing, while "gone.jpg" stays because a
  // folder name with a leading dot is not skipped. Folding case puts "dsc_0002" before "gone".
  EXPECT_EQ(Names(r), (std::vector<std::string>{"DSC_0001.NEF", "dsc_0002.Jpg", "gone.jpg",
                                                "with space.MOV"}));
  EXPECT_EQ(r.Items[0].Size, 3u);
  // A whole second is used because exFAT stores times more coarsely than the 100 ns ticks compared
  // here.
  EXPECT_EQ(r.Items[0].ModifiedTime, (1600000000ull + 11644473600ull) * 10000000ull);
  // The same folder named in another letter case is one folder on this file system.
  EXPECT_EQ(ScanLocalFolder(root + "/dcim", AllKinds()).Items.size(), 3u);
}

TEST(ScanLocalFolder, SpecialFilesAreNotItems) {
  TempDir dir;
  // The pipe has a picture's extension, so only its file type can keep it out. Opening it to read
  // would also block until a writer came.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
  WriteFile(dir / "real.jpg", "r");
  EXPECT_EQ(Names(ScanLocalFolder(dir.path(), AllKinds())), std::vector<std::string>{"real.jpg"});
}

TEST(ScanLocalFolder, AwkwardNamesKeepTheirExactBytes) {
  TempDir dir;
  const std::vector<std::string> names = {
      "bad\xff\xfe utf8.jpg", "with space.jpg", "quote\"s'.jpg", "-leading dash.jpg",
      "new\nline.jpg",        "back\\slash.jpg", "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.NEF",
  };
  // Each file holds its own index, so reading it back through the listed path proves that the path
  // leads to that very file.
  for (size_t i = 0; i < names.size(); ++i) WriteFile(dir / ("sub/" + names[i]), std::to_string(i));
  const ScanResult r = ScanLocalFolder(dir.path(), AllKinds());
  ASSERT_EQ(r.Items.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const auto it = std::find_if(r.Items.begin(), r.Items.end(),
                                 [&](const PhotoItem& item) { return item.Name == names[i]; });
    ASSERT_NE(it, r.Items.end()) << i;
    EXPECT_EQ(it->Path, dir / ("sub/" + names[i]));
    EXPECT_EQ(OstrelTest::ReadFile(it->Path), std::to_string(i));  // the path opens the file
  }
}

// Permission checks run as an unprivileged user; each failed check returns its own code.
TEST(ScanLocalFolder, UnreadableFoldersArePartialOrDenied) {
  TempDir dir;
  WriteFile(dir / "card/top.jpg", "t");
  WriteFile(dir / "card/DCIM/ok/good.jpg", "g");
  WriteFile(dir / "card/DCIM/locked/hidden.jpg", "h");
  WriteFile(dir / "card/DCIM/nosearch/unseen.jpg", "u");
  // Modes are changed only after the files are written, as an ordinary user could not create
  // anything in these folders afterwards.
  ASSERT_EQ(::chmod((dir / "card/DCIM/locked").c_str(), 0000), 0);
  ASSERT_EQ(::chmod((dir / "card/DCIM/nosearch").c_str(), 0644), 0);  // names readable, not stat-able
  MakeDirs(dir / "closed");
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0000), 0);

  const std::string card = dir / "card";
  const std::string closed = dir / "closed";
  const int rc = AsUnprivileged([&] {
    const ScanResult r = ScanLocalFolder(card, AllKinds());
    if (r.Status != ScanStatus::Ok) return 1;
    // Trouble below the root leaves the status Ok; Partial and the error code are what tell the
    // caller that something is missing.
    if (!r.Partial || r.ErrorCode != 5) return 2;
    // Failed folders are recorded with a trailing "/". Both kinds count: the one that cannot be
    // opened and the one whose entries cannot be examined.
    const std::vector<std::string> failed{card + "/DCIM/locked/", card + "/DCIM/nosearch/"};
    std::vector<std::string> got = r.FailedFolders;
    // Sorted first, so the test does not depend on the order in which the scan met the folders.
    std::sort(got.begin(), got.end());
    if (got != failed) return 3;
    if (PathSet(r) != std::set<std::string>{card + "/top.jpg", card + "/DCIM/ok/good.jpg"}) return 4;
    // The same refusal at the root leaves nothing to list, so here it decides the status itself.
    const ScanResult denied = ScanLocalFolder(closed, AllKinds());
    if (denied.Status != ScanStatus::AccessDenied || denied.ErrorCode != 5) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(ScanLocalFolder, OnlyTheFirstSixteenFailedFoldersAreRecorded) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "a");
  for (int i = 0; i < 20; ++i) {
    const std::string sub = dir / ("f" + std::to_string(100 + i));
    WriteFile(sub + "/x.jpg", "x");
    ASSERT_EQ(::chmod(sub.c_str(), 0000), 0);
  }
  const std::string root = dir.path();
  const int rc = AsUnprivileged([&] {
    const ScanResult r = ScanLocalFolder(root, AllKinds());
    if (r.Status != ScanStatus::Ok || !r.Partial || r.ErrorCode != 5) return 1;
    // Twenty folders fail, more than the list may hold. It stops at the limit, while Partial is
    // still set and the readable file beside the folders is still listed.
    if (r.FailedFolders.size() != kMaxFailedFolders) return 2;
    if (Names(r) != std::vector<std::string>{"a.jpg"}) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// Every camera's and phone's formats, in the letter case cards and phones write them; sidecars,
// thumbnails, audio and partial downloads are not importable on their own.
TEST(ScanLocalFolder, EveryCameraAndPhoneFormatHasItsKind) {
  TempDir dir;
  // HEIC, HEIF, HIF and AVIF pictures share FileKind::Jpeg with real JPEGs, so the JPEG flag
  // governs them too; the badge is what tells them apart. Names must stay unique, since the items
  // are looked up by name.
  const std::pair<std::string, FileKind> importable[] = {
      {"DSC_0001.NEF", FileKind::Raw},   {"DSCN0002.nrw", FileKind::Raw},  {"IMG_0003.CR2", FileKind::Raw},
      {"IMG_0004.CR3", FileKind::Raw},   {"CRW_0005.CRW", FileKind::Raw},  {"DSC00006.ARW", FileKind::Raw},
      {"DSC00007.SR2", FileKind::Raw},   {"DSC00008.SRF", FileKind::Raw},  {"DSCF0009.RAF", FileKind::Raw},
      {"P1010010.ORF", FileKind::Raw},   {"P1010011.RW2", FileKind::Raw},  {"IMGP0012.PEF", FileKind::Raw},
      {"L1000013.DNG", FileKind::Raw},   {"SAM_0014.SRW", FileKind::Raw},  {"H0000015.3FR", FileKind::Raw},
      {"CF000016.IIQ", FileKind::Raw},   {"_DSC0017.ERF", FileKind::Raw},  {"PICT0018.MRW", FileKind::Raw},
      {"C0000019.MOS", FileKind::Raw},   {"SDIM0020.X3F", FileKind::Raw},  {"a.jpg", FileKind::Jpeg},
      {"b.JPEG", FileKind::Jpeg},        {"c.Jpe", FileKind::Jpeg},        {"IMG_0021.HEIC", FileKind::Jpeg},
      {"d.heif", FileKind::Jpeg},        {"DSC00022.HIF", FileKind::Jpeg}, {"e.avif", FileKind::Jpeg},
      {"f.mp4", FileKind::Video},        {"g.MOV", FileKind::Video},       {"h.m4v", FileKind::Video},
      {"00001.MTS", FileKind::Video},    {"00002.m2ts", FileKind::Video},  {"00003.M2T", FileKind::Video},
      {"i.3gp", FileKind::Video},        {"MVI_0023.AVI", FileKind::Video}, {"j.MPG", FileKind::Video},
      {"MOV001.MOD", FileKind::Video},   {"MOV002.TOD", FileKind::Video},
  };
  for (const auto& [name, kind] : importable) WriteFile(dir / name, "x");
  for (const char* other : {"IMG_0004.xmp", "MVI_0023.THM", "DSC_0001.WAV", "GL010024.LRV", "clip.mp4.part",
                            "a.tif", "README", "photo."}) {
    WriteFile(dir / other, "x");
  }
  const ScanResult all = ScanLocalFolder(dir.path(), AllKinds());
  ASSERT_EQ(all.Status, ScanStatus::Ok);
  // Equal counts, together with the lookup of each name below, prove that none of the other files
  // got in.
  ASSERT_EQ(all.Items.size(), std::size(importable));
  for (const auto& [name, kind] : importable) {
    const auto it = std::find_if(all.Items.begin(), all.Items.end(), [&](const PhotoItem& i) { return i.Name == name; });
    ASSERT_NE(it, all.Items.end()) << name;
    EXPECT_EQ(it->Kind, kind) << name;
  }
  // The kind flags leave out every format of their kind and nothing else.
  ScanOptions noRaw = AllKinds();
  noRaw.IncludeRaw = false;
  const ScanResult withoutRaw = ScanLocalFolder(dir.path(), noRaw);
  // The 20 is the number of Raw rows in the table, leaving 18 of 38. Adding or removing a Raw row
  // means changing it as well.
  EXPECT_EQ(withoutRaw.Items.size(), std::size(importable) - 20);
  for (const PhotoItem& item : withoutRaw.Items) EXPECT_NE(item.Kind, FileKind::Raw) << item.Name;
}

// A leading dot counts as the start of an extension, so ".hidden" is all extension, and a final
// dot gives "." rather than nothing. Bytes outside ASCII are left unfolded.
TEST(ExtensionOf, LastDotOnLowerCased) {
  const std::pair<std::string, std::string> cases[] = {
      {"DSC_0001.NEF", ".nef"}, {"A.b.JPEG", ".jpeg"}, {"README", ""},
      {"photo.", "."},          {".hidden", ".hidden"}, {"x.\xd0\xa4", ".\xd0\xa4"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(ExtensionOf(name), ext) << name;
}

// The badge depends on kind and extension together: among the Raw rows only ".nef" and ".nrw" show
// their own word and the others read "RAW", while every video reads "VIDEO".
TEST(KindBadge, WordPerKind) {
  const struct {
    FileKind kind;
    std::string extension, badge;
  } cases[] = {
      {FileKind::Raw, ".nef", "NEF"},    {FileKind::Raw, ".nrw", "NRW"},
      {FileKind::Raw, ".dng", "RAW"},    {FileKind::Jpeg, ".jpg", "JPEG"},
      {FileKind::Video, ".mov", "VIDEO"}, {FileKind::Unknown, "", "\xE2\x80\x94"},
      {FileKind::Raw, ".cr3", "RAW"},    {FileKind::Jpeg, ".jpe", "JPEG"},
      {FileKind::Jpeg, ".heic", "HEIF"}, {FileKind::Jpeg, ".hif", "HEIF"},
      {FileKind::Jpeg, ".avif", "AVIF"}, {FileKind::Video, ".mts", "VIDEO"},
  };
  for (const auto& c : cases) {
    PhotoItem item;
    item.Kind = c.kind;
    // Given lower-cased and with its dot, the form in which a scan fills it.
    item.Extension = c.extension;
    EXPECT_EQ(KindBadge(item), c.badge) << c.extension;
  }
}

// The function answers whether the first item goes before the second. The flag turns round only
// the time order: false puts the newest first, and equal times fall back to the name, ascending
// either way.
TEST(ComparePhotoItems, TimeThenNameAscendingInBothDirections) {
  const auto make = [](std::string name, uint64_t time) {
    PhotoItem item;
    item.Name = std::move(name);
    item.ModifiedTime = time;
    return item;
  };
  const PhotoItem early = make("z.jpg", 100), late = make("a.jpg", 200);
  const PhotoItem tieA = make("a.JPG", 300), tieB = make("B.jpg", 300);
  const PhotoItem huge = make("h.jpg", 0xF000000000000000ull);  // unsigned, not negative
  EXPECT_TRUE(ComparePhotoItems(late, early, false));
  EXPECT_FALSE(ComparePhotoItems(early, late, false));
  // Here time and name disagree: "z.jpg" at 100 goes before "a.jpg" at 200, so the time must be
  // what decides.
  EXPECT_TRUE(ComparePhotoItems(early, late, true));
  EXPECT_TRUE(ComparePhotoItems(huge, late, false));
  for (bool oldestFirst : {false, true}) {
    // By plain bytes "B" (66) would come before "a" (97); folding the case turns that round.
    EXPECT_TRUE(ComparePhotoItems(tieA, tieB, oldestFirst));
    EXPECT_FALSE(ComparePhotoItems(tieB, tieA, oldestFirst));
    // An item never goes before itself, which std::sort demands of a comparison.
    EXPECT_FALSE(ComparePhotoItems(tieA, tieA, oldestFirst));
  }
  // Lower-case folding, as the sort of scanned names does: "_" sorts before letters.
  EXPECT_LT(CompareNamesIgnoringCase("_x", "B"), 0);
  EXPECT_EQ(CompareNamesIgnoringCase("ABC.jpg", "abc.JPG"), 0);
  EXPECT_EQ(CompareNamesIgnoringCase("DSC_0001_LONGER_NAME.NEF", "dsc_0001_longer_name.nef"), 0);
  // The names first differ, apart from case, far into the text: "a" against "B" folds to 97
  // against 98, while the raw bytes would give the opposite answer.
  EXPECT_LT(CompareNamesIgnoringCase("DSC_0001_LONGER_a.NEF", "dsc_0001_longer_B.nef"), 0);
  // A name that is the beginning of another sorts before it.
  EXPECT_LT(CompareNamesIgnoringCase("DSC_0001_LONGER", "dsc_0001_longer_"), 0);
  // 0xff counts as 255 and so follows "a" at 97; read as a signed char it would be -1 and come
  // first.
  EXPECT_GT(CompareNamesIgnoringCase("DSC_0001\xff", "DSC_0001a"), 0);  // bytes compare unsigned
}

}  // namespace
}  // namespace OstrelPhotos
