#include "import/copy_pass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "import/pipeline_shape.h"
#include "platform/hashing.h"
#include "platform/errors.h"
#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelPhotos;
using OstrelImport::FileTicksOfStat;
using OstrelImport::Sha256OfFile;
using OstrelTest::ListNames;
using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr size_t kMiB = 1024 * 1024;

// Builds the item as a scan would see it at this moment, so tests that delete or replace a source
// do so after this call. lstat does not follow links, so a symlink is described by its own size
// and time. The name is whatever follows the last slash: "/t/card/A.NEF" gives "A.NEF", and a path
// without a slash gives the whole string because npos + 1 wraps to 0. A missing file records a
// test failure but still returns an item, with size 0.
CopyItem ItemFor(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return CopyItem{path, path.substr(path.find_last_of('/') + 1), static_cast<uint64_t>(info.st_size),
                  FileTicksOfStat(info)};
}

// With these options a file already holding the same bytes under the name counts as the copy, and
// a finished copy carries a content hash. WithoutVerificationNoHashIsClaimed uses default options
// instead, to show the difference.
CopyOptions Both() {
  CopyOptions options;
  options.AcceptIdenticalExisting = true;
  options.VerifyAfterCopy = true;
  return options;
}

// Records every callback in order as text, e.g. "copied IMG.JPG" and "item 0/2".
struct Recorder {
  std::vector<std::string> events;
  // The returned callable keeps a pointer to this Recorder, so the Recorder must stay in place and
  // alive until the pass that uses it has returned. Indexes are zero-based: the last of two items
  // is recorded as "item 1/2".
  ItemProgress Items() {
    return [this](size_t i, size_t n, const CopyItem&) {
      events.push_back("item " + std::to_string(i) + "/" + std::to_string(n));
    };
  }
  // Only the last part of the destination is kept, which makes the text independent of the scratch
  // folder's path while still showing any suffix. An empty hash is made visible as " nohash", so
  // comparing the plain text also proves that a hash was given.
  CopiedCallback Copied() {
    return [this](const CopyItem& item, const std::string& dest, const std::string& hash) {
      events.push_back("copied " + item.FileName + " -> " + dest.substr(dest.find_last_of('/') + 1) +
                       (hash.empty() ? " nohash" : ""));
    };
  }
};

// Attempt 0 is the plain name and attempt k adds "_" and k + 1, so attempt 1 gives _2 and attempt
// 99 gives _100. The suffix goes before the last dot, as in a.tar_2.gz, and a trailing dot counts
// as one: "name." becomes "name_2.". A dot in first place starts no extension, so ".profile" takes
// the suffix at its end while ".hidden.jpg" takes it before ".jpg".
TEST(BuildCandidateName, Table) {
  struct Case {
    const char* name;
    unsigned attempt;
    const char* path;
  };
  const Case cases[] = {
      {"DSC_0001.NEF", 0, "/d/DSC_0001.NEF"},     {"DSC_0001.NEF", 1, "/d/DSC_0001_2.NEF"},
      {"DSC_0001.NEF", 99, "/d/DSC_0001_100.NEF"}, {".profile", 1, "/d/.profile_2"},
      {"README", 2, "/d/README_3"},               {"a.tar.gz", 1, "/d/a.tar_2.gz"},
      {".hidden.jpg", 1, "/d/.hidden_2.jpg"},     {"name.", 1, "/d/name_2."},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildCandidateName("/d/", c.name, c.attempt), c.path) << c.name;
}

// Names at the file system's limit: the suffixed name fits in 255 bytes by a shorter stem, its
// suffix and extension stay, a raw file and its JPEG shorten alike, and no character is halved.
TEST(BuildCandidateName, ALongNameShortensItsStemAndKeepsExtensionAndPair) {
  const std::string stem(251, 'x');
  const std::string nef = BuildCandidateName("", stem + ".NEF", 1);
  const std::string jpg = BuildCandidateName("", stem + ".JPG", 1);
  const std::string jpeg = BuildCandidateName("", stem + ".JPEG", 1);
  for (const std::string* name : {&nef, &jpg, &jpeg}) EXPECT_LE(name->size(), kMaxNameBytes) << *name;
  EXPECT_EQ(nef.substr(nef.size() - 6), "_2.NEF");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 7), "_2.JPEG");
  const auto base = [](const std::string& n) { return n.substr(0, n.rfind('_')); };
  EXPECT_EQ(base(nef), base(jpg));
  EXPECT_EQ(base(nef), base(jpeg));
  EXPECT_EQ(BuildCandidateName("", stem + ".NEF", 99).size(), base(nef).size() - 2 + 8);
  // Short enough names are never touched, at any attempt.
  EXPECT_EQ(BuildCandidateName("", std::string(200, 'y') + ".NEF", 99),
            std::string(200, 'y') + "_100.NEF");
  // Two-byte characters: the cut lands between characters, never inside one.
  std::string cyrillic;
  for (int i = 0; i < 125; ++i) cyrillic += "\xD0\x96";  // Ж
  const std::string cut = BuildCandidateName("", cyrillic + ".NEF", 1);
  const std::string cutStem = base(cut);
  EXPECT_EQ(cutStem.size() % 2, 0u) << cut;
  EXPECT_LE(cut.size(), kMaxNameBytes);
}

// An empty target is refused before any item is started, yet the result still holds one entry per
// item, so callers can index Results by item even when the whole pass fails.
TEST(CopyBatch, EmptyTargetFolderFailsEveryItemWithoutCallbacks) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "a");
  const std::vector<CopyItem> items = {ItemFor(dir / "a.jpg"), ItemFor(dir / "a.jpg")};
  Recorder rec;
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch("", items, cancel, rec.Items(), rec.Copied(), Both(), {});
  EXPECT_EQ(r.Failed, 2u);
  EXPECT_EQ(r.Copied + r.Skipped, 0u);
  ASSERT_EQ(r.Results.size(), 2u);
  for (const CopyResult& res : r.Results) {
    EXPECT_EQ(res.Status, CopyStatus::Failed);
    EXPECT_EQ(res.Win32Error, OstrelImport::kErrorInvalidParameter);
  }
  EXPECT_TRUE(rec.events.empty());
}

// Both sources have the same file name but different contents, so the second must move on to the
// next candidate name. The second pass then has to walk the same candidates: item 1 finds
// different bytes at IMG_0001.JPG, goes on to IMG_0001_2.JPG and recognises its own earlier copy
// there.
TEST(CopyBatch, EqualNamesGetSuffixesAndASecondPassFindsThemPresent) {
  TempDir dir;
  WriteFile(dir / "card/100/IMG_0001.JPG", OstrelTest::RandomBytes(1500000, 1));
  WriteFile(dir / "card/101/IMG_0001.JPG", OstrelTest::RandomBytes(2500000, 2));
  const std::vector<CopyItem> items = {ItemFor(dir / "card/100/IMG_0001.JPG"),
                                       ItemFor(dir / "card/101/IMG_0001.JPG")};
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const CopyBatchResult first = CopyBatch(dir / "dest", items, cancel, rec.Items(), rec.Copied(), Both(), {});
  EXPECT_EQ(first.Copied, 2u);
  EXPECT_EQ(first.Failed + first.Skipped, 0u);
  // For one item the copied callback comes before the item progress callback, and an item is
  // finished in both before the next one is reported. Other tests rely on this order in their
  // expected lists.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"copied IMG_0001.JPG -> IMG_0001.JPG", "item 0/2",
                                                  "copied IMG_0001.JPG -> IMG_0001_2.JPG", "item 1/2"}));
  ASSERT_EQ(first.Results.size(), 2u);
  EXPECT_EQ(first.Results[0].DestinationPath, dir / "dest/IMG_0001.JPG");
  EXPECT_EQ(first.Results[1].DestinationPath, dir / "dest/IMG_0001_2.JPG");
  for (size_t i = 0; i < 2; ++i) {
    const CopyResult& res = first.Results[i];
    EXPECT_EQ(res.Status, CopyStatus::Copied);
    EXPECT_EQ(res.Win32Error, 0u);
    EXPECT_EQ(res.SourcePath, items[i].SourcePath);
    EXPECT_EQ(res.Size, items[i].Size);
    EXPECT_EQ(res.ModifiedTime, items[i].ModifiedTime);
    EXPECT_EQ(res.ContentSha256, Sha256OfFile(items[i].SourcePath));
    EXPECT_EQ(ReadFile(res.DestinationPath), ReadFile(items[i].SourcePath));
  }

  rec.events.clear();
  // The trailing slash is deliberate: the target may be given with or without one, and the
  // destination paths compared below must come out the same, without a doubled slash.
  const CopyBatchResult again = CopyBatch(dir / "dest/", items, cancel, rec.Items(), rec.Copied(), Both(), {});
  // Copied counts items that are now in the target, so AlreadyPresent results are included. Only
  // the Status of each result tells a fresh copy from one that was found. The copied callback
  // fires for these items too, hence four events again below.
  EXPECT_EQ(again.Copied, 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(again.Results[i].Status, CopyStatus::AlreadyPresent);
    EXPECT_EQ(again.Results[i].DestinationPath, first.Results[i].DestinationPath);
    EXPECT_EQ(again.Results[i].ContentSha256, first.Results[i].ContentSha256);
  }
  EXPECT_EQ(rec.events.size(), 4u);
  EXPECT_EQ(ListNames(dir / "dest"), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001_2.JPG"}));
}

// A file already under an item's name is compared with it, and the pass says so while it does:
// once for an identical file, once for another file before the next name is tried, never for a
// new name, and no byte is copied meanwhile.
TEST(CopyBatch, ComparingAFileAlreadyUnderTheNameIsTold) {
  TempDir dir;
  WriteFile(dir / "card/A.JPG", OstrelTest::RandomBytes(3 * kMiB, 1));
  WriteFile(dir / "card/B.JPG", OstrelTest::RandomBytes(kMiB, 2));
  WriteFile(dir / "card/C.JPG", OstrelTest::RandomBytes(kMiB, 3));
  WriteFile(dir / "dest/A.JPG", ReadFile(dir / "card/A.JPG"));
  WriteFile(dir / "dest/B.JPG", OstrelTest::RandomBytes(kMiB, 4));  // another photo
  const std::vector<CopyItem> items = {ItemFor(dir / "card/A.JPG"), ItemFor(dir / "card/B.JPG"),
                                       ItemFor(dir / "card/C.JPG")};
  std::mutex mutex;
  std::vector<std::string> told;
  bool comparing = false;
  int bytesWhileComparing = 0;
  CopyOptions options = Both();
  options.ComparingExisting = [&](bool now) {
    std::lock_guard<std::mutex> lock(mutex);
    told.push_back(now ? "begin" : "end");
    comparing = now;
  };
  const OstrelImport::ByteProgress bytes = [&](uint64_t, uint64_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (comparing) ++bytesWhileComparing;
  };
  std::atomic<bool> cancel{false};
  const CopyBatchResult result = CopyBatch(dir / "dest", items, cancel, {}, {}, options, bytes);
  ASSERT_EQ(result.Copied, 3u);
  EXPECT_EQ(result.Results[0].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(result.Results[1].DestinationPath, dir / "dest/B_2.JPG");
  EXPECT_EQ(result.Results[2].Status, CopyStatus::Copied);
  EXPECT_EQ(told, (std::vector<std::string>{"begin", "end", "begin", "end"}));
  EXPECT_EQ(bytesWhileComparing, 0);
}

// The second item meets the file the first one made in this same pass, not one left from an
// earlier run. It must be settled against that copy: same path, same hash and one file on disk,
// although both items count as copied. The empty callables show that callbacks are optional.
TEST(CopyBatch, IdenticalFilesUnderOneNameShareTheCopy) {
  TempDir dir;
  const std::string bytes = OstrelTest::RandomBytes(3 * kMiB, 11);
  WriteFile(dir / "card/100/IMG_0001.JPG", bytes);
  WriteFile(dir / "card/101/IMG_0001.JPG", bytes);
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(
      dir / "dest", {ItemFor(dir / "card/100/IMG_0001.JPG"), ItemFor(dir / "card/101/IMG_0001.JPG")}, cancel, {},
      {}, Both(), {});
  EXPECT_EQ(r.Copied, 2u);
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Copied);
  EXPECT_EQ(r.Results[1].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(r.Results[1].DestinationPath, r.Results[0].DestinationPath);
  EXPECT_EQ(r.Results[1].ContentSha256, r.Results[0].ContentSha256);
  EXPECT_EQ(ListNames(dir / "dest"), std::vector<std::string>{"IMG_0001.JPG"});
}

TEST(CopyBatch, TakenNamesAndCopyingBesideItself) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", "new raw");
  WriteFile(dir / "dest/A.NEF", "another raw");  // same size, different bytes
  std::atomic<bool> cancel{false};
  CopyBatchResult r = CopyBatch(dir / "dest", {ItemFor(dir / "card/A.NEF")}, cancel, {}, {}, Both(), {});
  ASSERT_EQ(r.Copied, 1u);
  EXPECT_EQ(r.Results[0].DestinationPath, dir / "dest/A_2.NEF");
  // The file that held the name first keeps its contents; a collision moves the new copy to
  // another name and does not overwrite.
  EXPECT_EQ(ReadFile(dir / "dest/A.NEF"), "another raw");
  EXPECT_EQ(ReadFile(dir / "dest/A_2.NEF"), "new raw");

  // Into the source folder: the file at the name is the source itself, never "already present".
  r = CopyBatch(dir / "card", {ItemFor(dir / "card/A.NEF")}, cancel, {}, {}, Both(), {});
  ASSERT_EQ(r.Copied, 1u);
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Copied);
  EXPECT_EQ(r.Results[0].DestinationPath, dir / "card/A_2.NEF");
}

// Fills every candidate from attempt 0 up to kMaxNameAttempts - 1 with contents that differ from
// the source, so neither a free name nor an identical holder is left. The item then fails with an
// empty destination path, and the unchanged file count shows that no extra name or temporary was
// added.
TEST(CopyBatch, AllHundredNamesTakenFailsWithFileExists) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", "mine");
  for (unsigned k = 0; k < kMaxNameAttempts; ++k) {
    WriteFile(BuildCandidateName(dir / "dest/", "A.NEF", k), "other " + std::to_string(k));
  }
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dir / "dest", {ItemFor(dir / "card/A.NEF")}, cancel, {}, {}, Both(), {});
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, OstrelImport::kErrorFileExists);
  EXPECT_TRUE(r.Results[0].DestinationPath.empty());
  EXPECT_EQ(ListNames(dir / "dest").size(), kMaxNameAttempts);
}

// A 255-byte name already taken in the destination is copied under a shortened name instead of
// failing every attempt.
TEST(CopyBatch, ATakenNameAtTheLengthLimitIsCopiedUnderAShortenedName) {
  TempDir dir;
  const std::string name = std::string(251, 'n') + ".NEF";
  WriteFile(dir / ("card/" + name), "this shot");
  WriteFile(dir / ("dest/" + name), "another shot under the same name");
  std::atomic<bool> cancel{false};
  const CopyBatchResult r =
      CopyBatch(dir / "dest", {ItemFor(dir / ("card/" + name))}, cancel, {}, {}, Both(), {});
  ASSERT_EQ(r.Copied, 1u) << r.Results[0].Win32Error;
  const std::string shortened = BuildCandidateName(dir / "dest/", name, 1);
  EXPECT_EQ(r.Results[0].DestinationPath, shortened);
  EXPECT_EQ(OstrelTest::ReadFile(shortened), "this shot");
}

TEST(CopyBatch, MissingAndUnusableSourcesAreSkippedWithProgress) {
  TempDir dir;
  WriteFile(dir / "card/gone.jpg", "was here at scan time");
  WriteFile(dir / "card/ok.jpg", "fine");
  MakeDirs(dir / "card/folder.jpg");
  ASSERT_EQ(::symlink((dir / "card/ok.jpg").c_str(), (dir / "card/link.jpg").c_str()), 0);
  std::vector<CopyItem> items = {ItemFor(dir / "card/gone.jpg"), ItemFor(dir / "card/folder.jpg"),
                                 ItemFor(dir / "card/link.jpg"), ItemFor(dir / "card/ok.jpg")};
  CopyItem unnamed = ItemFor(dir / "card/ok.jpg");
  unnamed.FileName.clear();
  items.push_back(unnamed);
  ASSERT_EQ(::unlink((dir / "card/gone.jpg").c_str()), 0);  // vanished between scan and copy

  std::atomic<bool> cancel{false};
  Recorder rec;
  const CopyBatchResult r = CopyBatch(dir / "dest-made-by-caller", items, cancel, rec.Items(), rec.Copied(), Both(), {});
  // The folder does not exist: the one real file fails with "not found", as does the file gone
  // since the scan; what is no file to copy is skipped.
  EXPECT_EQ(r.Skipped, 3u);
  EXPECT_EQ(r.Failed, 2u);
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, OstrelImport::kErrorNotFound);
  for (size_t i : {1u, 2u, 4u}) {
    EXPECT_EQ(r.Results[i].Status, CopyStatus::Skipped) << i;
    EXPECT_EQ(r.Results[i].Win32Error, OstrelImport::kErrorNotFound) << i;
  }
  EXPECT_EQ(r.Results[3].Win32Error, OstrelImport::kErrorNotFound);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"item 0/5", "item 1/5", "item 2/5", "item 3/5", "item 4/5"}));
}

TEST(CopyBatch, CancelDuringThirdOfTenKeepsTheFirstTwo) {
  TempDir dir;
  std::vector<CopyItem> items;
  for (int i = 1; i <= 10; ++i) {
    const std::string path = dir / ("card/F" + std::to_string(i) + ".MOV");
    WriteFile(path, OstrelTest::RandomBytes(3 * kMiB, static_cast<unsigned>(i)));
    items.push_back(ItemFor(path));
  }
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  Recorder rec;
  int started = 0;  // each file's copy reports 0 bytes once before its first chunk
  const CopyBatchResult r = CopyBatch(dir / "dest", items, cancel, rec.Items(), rec.Copied(), Both(),
                                      [&](uint64_t done, uint64_t) {
                                        if (done == 0) ++started;
                                        // The third zero-byte report marks the start of F3.MOV, so
                                        // the flag is raised inside that file, once at least 1 MiB
                                        // of its 3 MiB is done. Waiting for data means there is a
                                        // partial copy to clean up.
                                        if (started == 3 && done >= kMiB) cancel = true;
                                      });
  EXPECT_EQ(r.Copied, 2u);
  EXPECT_EQ(r.Skipped, 8u);
  EXPECT_EQ(r.Failed, 0u);
  ASSERT_EQ(r.Results.size(), 10u);
  for (size_t i = 2; i < 10; ++i) {
    EXPECT_EQ(r.Results[i].Status, CopyStatus::Skipped);
    // Error 0 sets items skipped by cancelling apart from items skipped for an unusable source,
    // which carry kErrorNotFound. It applies both to the file that was interrupted and to the
    // seven that were not started.
    EXPECT_EQ(r.Results[i].Win32Error, 0u);
  }
  EXPECT_EQ(ListNames(dir / "dest"), (std::vector<std::string>{"F1.MOV", "F2.MOV"}));
  // The interrupted item still gets its progress callback, "item 2/10", but no copied event. Items
  // 3 to 9 are counted as skipped without any callback.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"copied F1.MOV -> F1.MOV", "item 0/10",
                                                  "copied F2.MOV -> F2.MOV", "item 1/10", "item 2/10"}));

  // A flag already set skips everything without a single callback.
  rec.events.clear();
  // The flag is still set from the pass above; CopyBatch does not clear it, so a caller starting a
  // new pass must reset it first.
  const CopyBatchResult none = CopyBatch(dir / "dest", items, cancel, rec.Items(), rec.Copied(), Both(), {});
  EXPECT_EQ(none.Skipped, 10u);
  EXPECT_TRUE(rec.events.empty());
}

TEST(CopyBatch, VerificationMismatchRemovesTheCopy) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", OstrelTest::RandomBytes(2 * kMiB, 3));
  WriteFile(dir / "card/B.NEF", OstrelTest::RandomBytes(kMiB, 4));
  MakeDirs(dir / "dest");
  const std::string destPrefix = dir / "dest/";
  // Once A's last chunk is written, flip a byte in the file being written (found through this
  // process's open descriptors): what reaches the disk is no longer what was read.
  bool corrupted = false;
  // Picks out A by its total of 2 MiB, since B has 1 MiB, and acts when done reaches total: all
  // bytes have been handed over but the copy is not yet verified. The flag stops it from acting
  // again after a successful write.
  const auto corruptOnce = [&](uint64_t done, uint64_t total) {
    if (corrupted || done != total || total != 2 * kMiB) return;
    for (int fd = 3; fd < 1024; ++fd) {
      char target[4096];
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink does not end the text with a null byte, so the string is built from the returned
      // length. Matching on the target folder's prefix, not on a full path, finds the file without
      // knowing what it is called while it is being written.
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(destPrefix, 0) != 0) continue;
      // Opening the /proc link gives a separate descriptor for the same file, so the pass's own
      // descriptor and file position are left alone. Offset 12345 lies well inside the 2 MiB, so
      // the size stays right and only a comparison of contents can notice the change.
      const int writer = ::open(link.c_str(), O_WRONLY);
      if (writer < 0) continue;
      const char byte = 0x5a;
      corrupted = ::pwrite(writer, &byte, 1, 12345) == 1;
      ::close(writer);
    }
  };
  std::atomic<bool> cancel{false};
  Recorder rec;
  const CopyBatchResult r = CopyBatch(dir / "dest", {ItemFor(dir / "card/A.NEF"), ItemFor(dir / "card/B.NEF")},
                                      cancel, rec.Items(), rec.Copied(), Both(), corruptOnce);
  // Without this check a hook that found no descriptor would leave a good copy, and the failures
  // below would point at the wrong cause.
  ASSERT_TRUE(corrupted);
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, OstrelImport::kErrorDataError);
  // A failed verification claims no hash, leaves no file and raises no copied event, while the
  // next item goes on normally.
  EXPECT_TRUE(r.Results[0].ContentSha256.empty());
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(ListNames(dir / "dest"), std::vector<std::string>{"B.NEF"});
  EXPECT_EQ(rec.events, (std::vector<std::string>{"item 0/2", "copied B.NEF -> B.NEF", "item 1/2"}));
}

// True when this process's fd was opened with write access (from /proc/self/fdinfo).
bool OpenForWriting(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string key;
  while (info >> key) {
    if (key == "flags:") {
      std::string octal;
      info >> octal;
      return (std::stoul(octal, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    }
  }
  return false;
}

// Read-backs lag behind the copies (a long one lets small files go on), yet every item is
// reported in order, each copy is on disk and matches its hash when reported, a bad copy among
// them is removed, and a later equal name is compared only with a settled earlier copy.
TEST(CopyBatch, LaggingReadBacksStillFinishItemsInOrder) {
  TempDir dir;
  std::vector<CopyItem> items;
  WriteFile(dir / "card/MOV_0001.MOV", OstrelTest::RandomBytes(24 * kMiB, 20));
  items.push_back(ItemFor(dir / "card/MOV_0001.MOV"));
  for (int i = 1; i <= 40; ++i) {
    const std::string name = "DSC_" + std::to_string(1000 + i) + ".JPG";
    // Item 20 has a size of its own so that it alone is corrupted below.
    WriteFile(dir / ("card/" + name), OstrelTest::RandomBytes(i == 20 ? 70001 : 65536, 20 + i));
    items.push_back(ItemFor(dir / ("card/" + name)));
  }
  WriteFile(dir / "card/101/DSC_1001.JPG", OstrelTest::RandomBytes(65536, 99));  // same name, new bytes
  items.push_back(ItemFor(dir / "card/101/DSC_1001.JPG"));
  MakeDirs(dir / "dest");
  const std::string destPrefix = dir / "dest/";
  // Needs no once-only flag, because the total of 70001 belongs to item 20 alone. The same size is
  // checked again on the descriptor itself, since several files under the target may be open at
  // this moment and damaging another one would fail the wrong item.
  const auto corruptItem20 = [&](uint64_t done, uint64_t total) {
    if (done != total || total != 70001) return;
    for (int fd = 3; fd < 1024; ++fd) {
      char target[4096];
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(destPrefix, 0) != 0) continue;
      // Only the copy being written: a read-back of an earlier copy may hold a read-only fd
      // there, and earlier copies may still wait, open, to be named.
      struct stat info {};
      if (!OpenForWriting(fd) || ::fstat(fd, &info) != 0 || info.st_size != 70001) continue;
      const int writer = ::open(link.c_str(), O_WRONLY);
      if (writer < 0) continue;
      const char byte = 0x5a;
      EXPECT_EQ(::pwrite(writer, &byte, 1, 777), 1);
      ::close(writer);
    }
  };
  std::vector<std::string> events;
  std::vector<std::string> expected;
  const auto itemProgress = [&](size_t i, size_t, const CopyItem&) { events.push_back("item " + std::to_string(i)); };
  const auto copied = [&](const CopyItem& item, const std::string& dest, const std::string& hash) {
    // Looks the item up by source path because file names are not unique here: items 1 and 41 are
    // both DSC_1001.JPG.
    const auto at = std::find_if(items.begin(), items.end(),
                                 [&](const CopyItem& c) { return c.SourcePath == item.SourcePath; });
    events.push_back("copied " + std::to_string(at - items.begin()) + " " + dest.substr(destPrefix.size()));
    // Hashing the destination inside the callback proves that the file is already readable under
    // its final name when it is reported, not merely by the end of the pass. Hashing the source as
    // well ties the reported hash to the right item.
    EXPECT_EQ(Sha256OfFile(dest), hash) << dest;
    EXPECT_EQ(Sha256OfFile(item.SourcePath), hash) << dest;
  };
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dir / "dest", items, cancel, itemProgress, copied, Both(), corruptItem20);
  // The expected list has a copied line followed by an item line for each index. Item 20 has only
  // the item line because its copy is removed, and item 41 is named DSC_1001_2.JPG because item 1
  // holds the plain name with other bytes.
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 20) {
      const std::string name = i == 41 ? "DSC_1001_2.JPG" : items[i].FileName;
      expected.push_back("copied " + std::to_string(i) + " " + name);
    }
    expected.push_back("item " + std::to_string(i));
  }
  EXPECT_EQ(events, expected);
  EXPECT_EQ(r.Copied, 41u);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(r.Results[20].Win32Error, OstrelImport::kErrorDataError);
  EXPECT_FALSE(PathExists(destPrefix + items[20].FileName));
  // 42 items less the removed one; a leftover temporary file would make this count too high.
  EXPECT_EQ(ListNames(dir / "dest").size(), 41u);
}

TEST(CopyBatch, WithoutVerificationNoHashIsClaimed) {
  TempDir dir;
  WriteFile(dir / "card/A.JPG", "bytes");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const CopyBatchResult r =
      CopyBatch(dir / "card2", {ItemFor(dir / "card/A.JPG")}, cancel, rec.Items(), rec.Copied(), CopyOptions{}, {});
  // The folder is the caller's to make; this one was not made.
  EXPECT_EQ(r.Failed, 1u);
  MakeDirs(dir / "card2");
  const CopyBatchResult ok =
      CopyBatch(dir / "card2", {ItemFor(dir / "card/A.JPG")}, cancel, rec.Items(), rec.Copied(), CopyOptions{}, {});
  EXPECT_EQ(ok.Results[0].Status, CopyStatus::Copied);
  EXPECT_TRUE(ok.Results[0].ContentSha256.empty());
  // The recorder still holds the events of the failed first pass, so only the last two entries are
  // compared.
  EXPECT_EQ(rec.events.back(), "item 0/1");
  EXPECT_EQ(rec.events[rec.events.size() - 2], "copied A.JPG -> A.JPG nohash");
}

// Names are byte strings, not text: the list has bytes that are not valid UTF-8, quotes, a
// newline, a backslash and leading dashes that a command line would read as options. A backslash
// is an ordinary character here, so ItemFor and the copy must both keep it in the name. Sizes from
// 1000 to 1006 bytes and separate seeds make a mix-up between files visible.
TEST(CopyBatch, OddNamesAreCopiedByTheirBytes) {
  TempDir dir;
  const std::vector<std::string> names = {"bad\xff\xfe.JPG", "with space 'single' \"double\".JPG",
                                          "-rf.JPG", "--help.NEF", "new\nline.JPG", "back\\slash.NEF",
                                          "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.MOV"};
  std::vector<CopyItem> items;
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir / ("card/" + names[i]), OstrelTest::RandomBytes(1000 + i, static_cast<unsigned>(i)));
    items.push_back(ItemFor(dir / ("card/" + names[i])));
  }
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dir / "dest", items, cancel, {}, {}, Both(), {});
  EXPECT_EQ(r.Copied, names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(r.Results[i].DestinationPath, dir / ("dest/" + names[i]));
    EXPECT_EQ(ReadFile(dir / ("dest/" + names[i])), ReadFile(dir / ("card/" + names[i])));
    EXPECT_EQ(r.Results[i].ContentSha256, Sha256OfFile(dir / ("card/" + names[i])));
  }
}

// The item is valid apart from its name, so the name must be the reason for the refusal. Joined to
// the target, "../escape.JPG" would land beside dest, which is the path checked at the end;
// "sub/A.JPG" stays below the target but is refused too, since a file name may not contain a
// folder part.
TEST(CopyBatch, NamesThatWouldLeaveTheFolderAreRefused) {
  TempDir dir;
  WriteFile(dir / "card/A.JPG", "bytes");
  MakeDirs(dir / "dest");
  std::vector<CopyItem> items;
  for (const char* name : {"../escape.JPG", "..", ".", "sub/A.JPG"}) {
    CopyItem item = ItemFor(dir / "card/A.JPG");
    item.FileName = name;
    items.push_back(item);
  }
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dir / "dest", items, cancel, {}, {}, Both(), {});
  EXPECT_EQ(r.Failed, items.size());
  for (const CopyResult& res : r.Results) EXPECT_EQ(res.Win32Error, OstrelImport::kErrorInvalidParameter);
  EXPECT_TRUE(ListNames(dir / "dest").empty());
  EXPECT_FALSE(PathExists(dir / "escape.JPG"));
}

TEST(CopyBatch, PortableItemOfAMissingDeviceFailsCleanly) {
  TempDir dir;
  WriteFile(dir / "card/A.JPG", "bytes");
  MakeDirs(dir / "dest");
  // The fields are source path, file name, size and modified time. This source is not a file
  // system path but names a file on a connected device. A device that is not there makes the item
  // Failed, unlike a missing local file, which is Skipped, and the local file after it is still
  // copied.
  const CopyItem portable{"mtpfile|Camera|usb:001,004|DCIM\\100\\DSC_0001.NEF", "DSC_0001.NEF", 10, 5};
  std::atomic<bool> cancel{false};
  Recorder rec;
  const CopyBatchResult r =
      CopyBatch(dir / "dest", {portable, ItemFor(dir / "card/A.JPG")}, cancel, rec.Items(), rec.Copied(), Both(), {});
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, OstrelImport::kErrorNotFound);  // no such device is connected
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(ListNames(dir / "dest"), std::vector<std::string>{"A.JPG"});
  EXPECT_EQ(rec.events, (std::vector<std::string>{"item 0/2", "copied A.JPG -> A.JPG", "item 1/2"}));
}

TEST(CopyBatch, PermissionFailuresAsUnprivilegedUser) {
  TempDir dir;
  WriteFile(dir / "card/private.jpg", "secret");
  ::chmod((dir / "card/private.jpg").c_str(), 0600);
  WriteFile(dir / "card/public.jpg", "open");
  ::chmod((dir / "card/public.jpg").c_str(), 0644);
  MakeDirs(dir / "closed");
  MakeDirs(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  // Built before the user is switched, so both items are complete and the denials come from the
  // copy itself, not from building the list.
  const std::vector<CopyItem> items = {ItemFor(dir / "card/private.jpg"), ItemFor(dir / "card/public.jpg")};
  // The returned number tells which check failed, with 0 for none. For the closed folder the code
  // is checked on public.jpg, which everyone may read, so that denial must come from the folder.
  // For the open folder it is checked on private.jpg, where the denial must come from the source.
  const int code = OstrelTest::RunAsNobody([&] {
    std::atomic<bool> cancel{false};
    const CopyBatchResult closed = CopyBatch(dir / "closed", items, cancel, {}, {}, Both(), {});
    const CopyBatchResult open = CopyBatch(dir / "open", items, cancel, {}, {}, Both(), {});
    if (closed.Failed != 2 || closed.Results[1].Win32Error != OstrelImport::kErrorAccessDenied) return 1;
    if (open.Results[0].Win32Error != OstrelImport::kErrorAccessDenied) return 2;
    if (open.Results[1].Status != CopyStatus::Copied) return 3;
    return 0;
  });
  ASSERT_NE(code, -1) << "could not switch to uid 65534";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ListNames(dir / "open"), std::vector<std::string>{"public.jpg"});
}

// The order of the items matters. A 2 MiB file cannot fit on the 1 MiB disk, and the 200 KiB file
// after it fits only if the partial copy of the first has been removed and its space given back.
TEST(CopyBatch, FullDiskFailsThatFileOnly) {
  TempDir dir;
  // Its path lies inside dir, and being declared later it is destroyed first. Where such a disk
  // cannot be set up, the test is skipped, not failed.
  OstrelTest::ScratchTmpfs disk(dir / "small", kMiB);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  WriteFile(dir / "card/big.MOV", OstrelTest::RandomBytes(2 * kMiB, 5));
  WriteFile(dir / "card/small.JPG", OstrelTest::RandomBytes(200 * 1024, 6));
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dir / "small", {ItemFor(dir / "card/big.MOV"), ItemFor(dir / "card/small.JPG")},
                                      cancel, {}, {}, Both(), {});
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, OstrelImport::kErrorDiskFull);
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(ListNames(dir / "small"), std::vector<std::string>{"small.JPG"});
}

}  // namespace

namespace {

// A name taken by another program after a file was copied but before it got its name: the
// collision rule goes on from the bytes already copied, and an identical holder is taken as the
// copy. The test's byte-progress callable plays the other program once a file's last chunk is in.
TEST(CopyBatch, NameTakenJustBeforeNamingFollowsTheCollisionRule) {
  // A null holder stands for the source's own bytes, which are made at run time and so cannot be
  // written in the table. In that case the pass must drop its finished copy and report the other
  // program's file.
  struct Case {
    const char* holder;  // what the other program writes under the name
    const char* expectedEvents;
    std::vector<std::string> expectedNames;
  };
  const std::string bytes = OstrelTest::RandomBytes(5 * kMiB + 3, 41);
  const Case cases[] = {
      {"another photo", "copied A.NEF -> A_2.NEF", {"A.NEF", "A_2.NEF", "B.NEF"}},
      {nullptr, "copied A.NEF -> A.NEF", {"A.NEF", "B.NEF"}},  // the same bytes: AlreadyPresent
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "card/A.NEF", bytes);
    WriteFile(dir / "card/B.NEF", "b");
    MakeDirs(dir / "dest");
    const std::string holder = c.holder != nullptr ? std::string(c.holder) : bytes;
    bool placed = false;
    // The target is empty when the pass starts, so A.NEF is free when the copy begins and becomes
    // taken only at this last progress report. B.NEF is one byte long and does not match the
    // total, so the name is taken during A's copy.
    const auto takeName = [&](uint64_t done, uint64_t total) {
      if (placed || total != bytes.size() || done != total) return;
      placed = true;
      WriteFile(dir / "dest/A.NEF", holder);
    };
    Recorder rec;
    std::atomic<bool> cancel{false};
    const CopyBatchResult r = CopyBatch(dir / "dest", {ItemFor(dir / "card/A.NEF"), ItemFor(dir / "card/B.NEF")},
                                        cancel, rec.Items(), rec.Copied(), Both(), takeName);
    ASSERT_TRUE(placed);
    EXPECT_EQ(r.Copied, 2u);
    EXPECT_EQ(r.Failed, 0u);
    EXPECT_EQ(r.Results[0].Status, c.holder != nullptr ? CopyStatus::Copied : CopyStatus::AlreadyPresent);
    EXPECT_EQ(r.Results[0].ContentSha256, Sha256OfFile(dir / "card/A.NEF"));
    EXPECT_EQ(ReadFile(r.Results[0].DestinationPath), bytes);
    EXPECT_EQ(ReadFile(dir / "dest/A.NEF"), holder);  // never replaced
    // A is the first item, so its copied event opens the list. It appears in both cases, because
    // an identical file under the name also counts as a copy.
    EXPECT_EQ(rec.events.front(), c.expectedEvents);
    EXPECT_EQ(ListNames(dir / "dest"), c.expectedNames);  // and no temporary left behind
  }
}

// A callable that throws ends the pass at once: the exception reaches the caller, the helper
// threads are gone, and nothing is left half-made in the target.
TEST(CopyBatch, ACallableThatThrowsEndsThePassCleanly) {
  TempDir dir;
  std::vector<CopyItem> items;
  for (int i = 1; i <= 12; ++i) {
    const std::string path = dir / ("card/F" + std::to_string(i) + ".MOV");
    WriteFile(path, OstrelTest::RandomBytes(5 * kMiB, static_cast<unsigned>(i)));
    items.push_back(ItemFor(path));
  }
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  int seen = 0;
  // The first call returns and the second throws, so two files have been reported by then while
  // others of the twelve may be at any stage.
  const auto copied = [&](const CopyItem&, const std::string&, const std::string&) {
    if (++seen == 2) throw std::runtime_error("caller failed");
  };
  EXPECT_THROW(CopyBatch(dir / "dest", items, cancel, {}, copied, Both(), {}), std::runtime_error);
  // Every file that got a name is whole; the rest left nothing.
  for (const std::string& name : ListNames(dir / "dest")) {
    // The sources are all named F1.MOV to F12.MOV, so a name with a leading dot could only be
    // something the pass itself left behind.
    ASSERT_EQ(name.rfind('.', 0), std::string::npos) << name;
    EXPECT_EQ(ReadFile(dir / ("dest/" + name)), ReadFile(dir / ("card/" + name))) << name;
  }
  // Only a lower bound: the two reported files must have their names, but later files may already
  // have been named when the exception stopped the pass.
  EXPECT_GE(ListNames(dir / "dest").size(), 2u);
}

}  // namespace

namespace {

// Many equal names, equal contents and names already taken, copied with the work overlapped:
// every result and every final name is what the collision rule gives when the items are taken
// one at a time (worked out here on a plain map of names to contents).
void CheckOverlappedPassAgainstOneAtATime(const std::string& card, const std::string& dest) {
  // A_2.JPG is both a source name and the second candidate of A.JPG, so items with different names
  // compete for one target name; an A_2.JPG that finds it taken by other bytes goes on to
  // A_2_2.JPG.
  const std::vector<std::string> names = {"A.JPG", "B.JPG", "A_2.JPG", "C.NEF"};
  std::vector<std::string> blobs;
  for (unsigned b = 0; b < 6; ++b) {
    // Five sizes from 1024 to 398336 bytes and one just over 5 MiB, so short and long copies
    // overlap. Different sizes also mean that blobs can be told apart by their index in the model.
    blobs.push_back(OstrelTest::RandomBytes(b == 5 ? 5 * kMiB + 1 : 1024 * (1 + 97 * b), 100 + b));
  }
  MakeDirs(dest);
  // B_2.JPG is taken while B.JPG is free. A B.JPG item with blob 3 that comes first is therefore
  // copied to B.JPG, as the first free name ends the search; once B.JPG holds another blob, the
  // same contents are found at B_2.JPG and are AlreadyPresent.
  std::map<std::string, size_t> expectedFolder = {{"A.JPG", 0}, {"B_2.JPG", 3}};  // name -> blob
  for (const auto& [name, blob] : expectedFolder) WriteFile(dest + "/" + name, blobs[blob]);

  std::vector<CopyItem> items;
  std::vector<std::pair<CopyStatus, std::string>> expected;  // status, final name
  uint64_t state = 12345;
  // A fixed start value gives the same sequence of names and contents on each run, so a failure
  // can be repeated. The multiplication wraps modulo 2^64 by design, and the upper bits are used
  // because the low bits of such a generator repeat after short periods.
  const auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % bound);
  };
  for (int i = 0; i < 60; ++i) {
    const std::string name = names[next(names.size())];
    const size_t blob = next(blobs.size());
    const std::string path = card + "/" + std::to_string(i) + "/" + name;
    WriteFile(path, blobs[blob]);
    items.push_back(ItemFor(path));
    // The model of the collision rule: a free candidate is taken, one with the same blob is
    // shared, and one with another blob sends the item to the next suffix. The map is updated at
    // once, so later items see the names given to earlier ones. Each item must add one entry to
    // expected, which is indexed by item below.
    for (unsigned k = 0; k < kMaxNameAttempts; ++k) {
      const std::string candidate = BuildCandidateName("", name, k);
      const auto held = expectedFolder.find(candidate);
      if (held == expectedFolder.end()) {
        expectedFolder[candidate] = blob;
        expected.emplace_back(CopyStatus::Copied, candidate);
        break;
      }
      if (held->second == blob) {
        expected.emplace_back(CopyStatus::AlreadyPresent, candidate);
        break;
      }
    }
  }

  std::vector<size_t> copiedOrder;
  const auto copied = [&](const CopyItem& item, const std::string&, const std::string&) {
    copiedOrder.push_back(static_cast<size_t>(
        std::find_if(items.begin(), items.end(), [&](const CopyItem& c) { return c.SourcePath == item.SourcePath; }) -
        items.begin()));
  };
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dest, items, cancel, {}, copied, Both(), {});
  ASSERT_EQ(r.Results.size(), items.size());
  EXPECT_EQ(r.Copied, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(r.Results[i].Status, expected[i].first) << i;
    EXPECT_EQ(r.Results[i].DestinationPath, dest + "/" + expected[i].second) << i;
    // If a callback was missed, items.size() is compared instead, which cannot equal i, so the
    // check fails without reading past the end of copiedOrder.
    EXPECT_EQ(copiedOrder.size() > i ? copiedOrder[i] : items.size(), i);
  }
  std::vector<std::string> expectedNames;
  // The map walks its names in sorted order, which is the order the directory listing is compared
  // in. The contents check also covers the two files placed beforehand, which must be unchanged.
  for (const auto& [name, blob] : expectedFolder) {
    expectedNames.push_back(name);
    EXPECT_EQ(ReadFile(dest + "/" + name), blobs[blob]) << name;
  }
  EXPECT_EQ(ListNames(dest), expectedNames);
}

TEST(CopyBatch, OverlappedPassNamesFilesAsOneAtATime) {
  TempDir dir;
  CheckOverlappedPassAgainstOneAtATime(dir / "card", dir / "dest");
}

// The same on a card-like file system, where a name is given by a checked rename.
TEST(CopyBatch, OverlappedPassNamesFilesAsOneAtATimeOnACardFileSystem) {
  TempDir dir;
  OstrelTest::ScratchExfat volume(dir / "volume", 96 * kMiB);
  if (!volume.Ok()) GTEST_SKIP() << volume.Why();
  // The sources stay on the ordinary file system and only the target lies on the volume, so the
  // copies cross from one file system to the other. The DCIM folder is made by the helper.
  CheckOverlappedPassAgainstOneAtATime(dir / "card", dir / "volume/DCIM");
}

}  // namespace

namespace {

// Both folders from one read: each folder keeps its own collision rule, both copies carry the
// one hash, and the callables alternate main then backup for each item.
TEST(CopyBatchWithBackup, EachFolderHasItsOwnNamesAndTheSameHash) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", OstrelTest::RandomBytes(5 * kMiB, 21));
  WriteFile(dir / "card/B.JPG", OstrelTest::RandomBytes(300 * 1024, 22));
  WriteFile(dir / "card/C.JPG", OstrelTest::RandomBytes(200 * 1024, 23));
  WriteFile(dir / "backup/A.NEF", "someone else's file");  // taken in the backup only
  MakeDirs(dir / "dest");
  WriteFile(dir / "dest/C.JPG", ReadFile(dir / "card/C.JPG"));  // identical, in the main only
  const std::vector<CopyItem> items = {ItemFor(dir / "card/A.NEF"), ItemFor(dir / "card/B.JPG"),
                                       ItemFor(dir / "card/C.JPG")};
  std::atomic<bool> cancel{false};
  Recorder main;
  Recorder backup;
  uint64_t lastBytes = 0;
  const CopyBatchPair r = CopyBatchWithBackup(dir / "dest", dir / "backup", items, cancel, main.Items(),
                                              main.Copied(), backup.Items(), backup.Copied(), Both(),
                                              [&](uint64_t done, uint64_t) { lastBytes = done; });
  EXPECT_EQ(r.Main.Copied, 3u);
  EXPECT_EQ(r.Backup.Copied, 3u);
  EXPECT_EQ(r.Main.Results[0].DestinationPath, dir / "dest/A.NEF");
  EXPECT_EQ(r.Backup.Results[0].DestinationPath, dir / "backup/A_2.NEF");
  EXPECT_EQ(ReadFile(dir / "backup/A.NEF"), "someone else's file");
  EXPECT_EQ(r.Main.Results[2].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(r.Backup.Results[2].Status, CopyStatus::Copied);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string hash = Sha256OfFile(items[i].SourcePath);
    EXPECT_EQ(r.Main.Results[i].ContentSha256, hash);
    EXPECT_EQ(r.Backup.Results[i].ContentSha256, hash);
    EXPECT_EQ(ReadFile(r.Backup.Results[i].DestinationPath), ReadFile(items[i].SourcePath));
  }
  EXPECT_EQ(main.events, (std::vector<std::string>{"copied A.NEF -> A.NEF", "item 0/3",
                                                   "copied B.JPG -> B.JPG", "item 1/3",
                                                   "copied C.JPG -> C.JPG", "item 2/3"}));
  EXPECT_EQ(backup.events, (std::vector<std::string>{"copied A.NEF -> A_2.NEF", "item 0/3",
                                                     "copied B.JPG -> B.JPG", "item 1/3",
                                                     "copied C.JPG -> C.JPG", "item 2/3"}));
  // The last file's bytes counted once for each copy written (C was present in the main).
  EXPECT_EQ(lastBytes, items[2].Size);
  EXPECT_EQ(ListNames(dir / "backup"), (std::vector<std::string>{"A.NEF", "A_2.NEF", "B.JPG", "C.JPG"}));

  // A rerun finds every copy in both folders.
  const CopyBatchPair again = CopyBatchWithBackup(dir / "dest", dir / "backup", items, cancel, {}, {}, {},
                                                  {}, Both(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(again.Main.Results[i].Status, CopyStatus::AlreadyPresent);
    EXPECT_EQ(again.Backup.Results[i].Status, CopyStatus::AlreadyPresent);
    EXPECT_EQ(again.Backup.Results[i].DestinationPath, r.Backup.Results[i].DestinationPath);
  }
}

// A backup folder that fails (gone, full) fails only the backup; a main copy that fails takes
// its backup copy with it.
TEST(CopyBatchWithBackup, AFailingFolderFailsOnlyItsOwnCopies) {
  TempDir dir;
  WriteFile(dir / "card/A.NEF", OstrelTest::RandomBytes(2 * kMiB, 31));
  WriteFile(dir / "card/B.JPG", OstrelTest::RandomBytes(100 * 1024, 32));
  const std::vector<CopyItem> items = {ItemFor(dir / "card/A.NEF"), ItemFor(dir / "card/B.JPG")};
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  const CopyBatchPair gone = CopyBatchWithBackup(dir / "dest", dir / "no/such", items, cancel, {}, {}, {},
                                                 {}, Both(), {});
  EXPECT_EQ(gone.Main.Copied, 2u);
  EXPECT_EQ(gone.Backup.Failed, 2u);
  EXPECT_EQ(gone.Backup.Results[0].Win32Error, OstrelImport::MapErrno(ENOENT));

  OstrelTest::ScratchTmpfs small(dir / "small", kMiB);
  if (!small.Ok()) GTEST_SKIP() << small.Why();
  MakeDirs(dir / "dest2");
  const CopyBatchPair full2 = CopyBatchWithBackup(dir / "dest2", dir / "small", items, cancel, {}, {}, {},
                                                  {}, Both(), {});
  EXPECT_EQ(full2.Main.Copied, 2u);
  EXPECT_EQ(full2.Backup.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(full2.Backup.Results[0].Win32Error, OstrelImport::kErrorDiskFull);
  EXPECT_EQ(full2.Backup.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(ListNames(dir / "small"), std::vector<std::string>{"B.JPG"});

  // The main folder full instead: the backup copy of that file is removed and skipped.
  MakeDirs(dir / "dest3");
  const CopyBatchPair mainFull2 = CopyBatchWithBackup(dir / "small", dir / "dest3", items, cancel, {}, {},
                                                      {}, {}, Both(), {});
  EXPECT_EQ(mainFull2.Main.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(mainFull2.Backup.Results[0].Status, CopyStatus::Skipped);
  EXPECT_EQ(mainFull2.Main.Results[1].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(mainFull2.Backup.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(ListNames(dir / "dest3"), std::vector<std::string>{"B.JPG"});
}

// A cancel ends the item in both folders at once: nothing of the interrupted file anywhere.
TEST(CopyBatchWithBackup, CancelLeavesTheSameFilesInBothFolders) {
  TempDir dir;
  std::vector<CopyItem> items;
  for (int i = 1; i <= 6; ++i) {
    const std::string path = dir / ("card/F" + std::to_string(i) + ".MOV");
    WriteFile(path, OstrelTest::RandomBytes(3 * kMiB, static_cast<unsigned>(40 + i)));
    items.push_back(ItemFor(path));
  }
  MakeDirs(dir / "dest");
  MakeDirs(dir / "backup");
  std::atomic<bool> cancel{false};
  int started = 0;
  const CopyBatchPair r = CopyBatchWithBackup(dir / "dest", dir / "backup", items, cancel, {}, {}, {}, {},
                                              Both(), [&](uint64_t done, uint64_t) {
                                                if (done == 0) ++started;
                                                if (started == 3 && done >= 2 * kMiB) cancel = true;
                                              });
  EXPECT_EQ(r.Main.Copied, 2u);
  EXPECT_EQ(r.Backup.Copied, 2u);
  EXPECT_EQ(r.Main.Skipped, 4u);
  EXPECT_EQ(r.Backup.Skipped, 4u);
  EXPECT_EQ(ListNames(dir / "dest"), (std::vector<std::string>{"F1.MOV", "F2.MOV"}));
  EXPECT_EQ(ListNames(dir / "backup"), (std::vector<std::string>{"F1.MOV", "F2.MOV"}));
}

// The plan's subfolders and names and a sidecar's place beside its photo hold in each folder on
// its own: a sidecar follows its photo's copy in that folder, under the name made from it there.
TEST(CopyBatchWithBackup, SubfoldersRenamesAndSidecarsApplyInEachFolder) {
  TempDir dir;
  WriteFile(dir / "card/IMG_0001.CR3", OstrelTest::RandomBytes(300 * 1024, 41));
  WriteFile(dir / "card/IMG_0001.xmp", OstrelTest::RandomBytes(900, 42));
  WriteFile(dir / "card/IMG_0002.CR3", OstrelTest::RandomBytes(200 * 1024, 43));
  WriteFile(dir / "card/IMG_0002.xmp", OstrelTest::RandomBytes(800, 44));
  WriteFile(dir / "card/IMG_0003.JPG", OstrelTest::RandomBytes(100 * 1024, 45));
  // The first photo's planned name is taken in the backup only; the second's in the main only.
  WriteFile(dir / "backup/2024/03-07/shot_001.CR3", "someone else's file");
  WriteFile(dir / "dest/2024/03-07/shot_002.CR3", "another file");
  // A link planted where the third file's folder goes in the backup: never followed.
  MakeDirs(dir / "outside");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "backup/2025").c_str()), 0);

  std::vector<CopyItem> items = {ItemFor(dir / "card/IMG_0001.CR3"), ItemFor(dir / "card/IMG_0001.xmp"),
                                 ItemFor(dir / "card/IMG_0002.CR3"), ItemFor(dir / "card/IMG_0002.xmp"),
                                 ItemFor(dir / "card/IMG_0003.JPG")};
  items[0].TargetFolder = items[2].TargetFolder = "2024/03-07";
  items[0].TargetName = "shot_001.CR3";
  items[2].TargetName = "shot_002.CR3";
  items[1].TravelsWith = items[0].SourcePath;
  items[3].TravelsWith = items[2].SourcePath;
  items[4].TargetFolder = "2025/01-01";
  std::atomic<bool> cancel{false};
  const CopyBatchPair r =
      CopyBatchWithBackup(dir / "dest", dir / "backup", items, cancel, {}, {}, {}, {}, Both(), {});
  const auto destOf = [](const CopyBatchResult& batch, size_t i) { return batch.Results[i].DestinationPath; };
  EXPECT_EQ(destOf(r.Main, 0), dir / "dest/2024/03-07/shot_001.CR3");
  EXPECT_EQ(destOf(r.Main, 1), dir / "dest/2024/03-07/shot_001.xmp");
  EXPECT_EQ(destOf(r.Main, 2), dir / "dest/2024/03-07/shot_002_2.CR3");
  EXPECT_EQ(destOf(r.Main, 3), dir / "dest/2024/03-07/shot_002_2.xmp");
  EXPECT_EQ(destOf(r.Main, 4), dir / "dest/2025/01-01/IMG_0003.JPG");
  EXPECT_EQ(destOf(r.Backup, 0), dir / "backup/2024/03-07/shot_001_2.CR3");
  EXPECT_EQ(destOf(r.Backup, 1), dir / "backup/2024/03-07/shot_001_2.xmp");
  EXPECT_EQ(destOf(r.Backup, 2), dir / "backup/2024/03-07/shot_002.CR3");
  EXPECT_EQ(destOf(r.Backup, 3), dir / "backup/2024/03-07/shot_002.xmp");
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.Main.Results[i].Status, CopyStatus::Copied) << i;
    EXPECT_EQ(r.Backup.Results[i].Status, CopyStatus::Copied) << i;
    EXPECT_EQ(ReadFile(destOf(r.Backup, i)), ReadFile(items[i].SourcePath)) << i;
  }
  EXPECT_EQ(ReadFile(dir / "backup/2024/03-07/shot_001.CR3"), "someone else's file");
  // The planted link fails that backup copy alone, and nothing went through it.
  EXPECT_EQ(r.Main.Results[4].Status, CopyStatus::Copied);
  EXPECT_EQ(r.Backup.Results[4].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Backup.Results[4].Win32Error, OstrelImport::kErrorAlreadyExists);
  EXPECT_TRUE(ListNames(dir / "outside").empty());
}

// A sidecar whose photo's backup copy failed is not backed up beside some other file.
TEST(CopyBatchWithBackup, ASidecarIsBackedUpOnlyBesideItsPhotosBackupCopy) {
  TempDir dir;
  WriteFile(dir / "card/IMG_0001.CR3", OstrelTest::RandomBytes(2 * kMiB, 51));
  WriteFile(dir / "card/IMG_0001.xmp", OstrelTest::RandomBytes(900, 52));
  std::vector<CopyItem> items = {ItemFor(dir / "card/IMG_0001.CR3"), ItemFor(dir / "card/IMG_0001.xmp")};
  items[1].TravelsWith = items[0].SourcePath;
  MakeDirs(dir / "dest");
  OstrelTest::ScratchTmpfs small(dir / "small", kMiB);
  if (!small.Ok()) GTEST_SKIP() << small.Why();
  std::atomic<bool> cancel{false};
  const CopyBatchPair r =
      CopyBatchWithBackup(dir / "dest", dir / "small", items, cancel, {}, {}, {}, {}, Both(), {});
  EXPECT_EQ(r.Main.Copied, 2u);
  EXPECT_EQ(r.Backup.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Backup.Results[1].Status, CopyStatus::Skipped);
  EXPECT_TRUE(ListNames(dir / "small").empty());
}

// A job big enough for several files in flight (from a fast source, with processors to hash
// on): the first file whose copy sees the cancel is where the pass ends; earlier files still in
// flight are finished, so every file before it stands whole and nothing of it or later remains.
TEST(CopyBatch, SeveralFilesInFlightCancelAtTheFileThatSawIt) {
  TempDir dir;
  std::vector<CopyItem> items;
  std::map<uint64_t, size_t> indexOfSize;  // each file has its own size, so reports name it
  for (int i = 0; i < 6; ++i) {
    const std::string path = dir / ("card/F" + std::to_string(i + 1) + ".MOV");
    WriteFile(path, OstrelTest::RandomBytes(30 * kMiB + static_cast<size_t>(i) * 4096, static_cast<unsigned>(60 + i)));
    items.push_back(ItemFor(path));
    indexOfSize[items.back().Size] = static_cast<size_t>(i);
  }
  const OstrelImport::PipelineShape shape = OstrelImport::ShapeFor(items[0].SourcePath, nullptr, 0, 180 * kMiB);
  MakeDirs(dir / "dest");
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::set<size_t> open;
  size_t mostAtOnce = 0;
  const CopyBatchResult r = CopyBatch(dir / "dest", items, cancel, {}, {}, Both(),
                                      [&](uint64_t done, uint64_t total) {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        const size_t i = indexOfSize.at(total);
                                        if (done == 0) open.insert(i);
                                        if (done == total) open.erase(i);
                                        mostAtOnce = std::max(mostAtOnce, open.size());
                                        if (i == 2 && done >= 4 * kMiB) cancel = true;
                                      });
  if (shape.CopiesInFlight > 1) {
    EXPECT_GT(mostAtOnce, 1u);
  }
  EXPECT_EQ(r.Copied, 2u);
  EXPECT_EQ(r.Skipped, 4u);
  EXPECT_EQ(r.Failed, 0u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(ReadFile(r.Results[i].DestinationPath), ReadFile(items[i].SourcePath));
  EXPECT_EQ(ListNames(dir / "dest"), (std::vector<std::string>{"F1.MOV", "F2.MOV"}));
}

// Several files in flight with a backup: subfolders are made once in each folder, sidecars wait
// for their photo's names, and names follow the collision rule as if one file went at a time.
TEST(CopyBatchWithBackup, SeveralFilesInFlightKeepSidecarsAndFoldersInEachFolder) {
  TempDir dir;
  std::vector<CopyItem> items;
  for (int i = 0; i < 6; ++i) {
    const std::string stem = dir / ("card/IMG_000" + std::to_string(i + 1));
    // Sparse, so the job is big enough for several files in flight without writing it all.
    std::string head = OstrelTest::RandomBytes(4096, static_cast<unsigned>(70 + i));
    WriteFile(stem + ".CR3", head);
    ASSERT_EQ(::truncate((stem + ".CR3").c_str(), static_cast<off_t>(24 * kMiB)), 0);
    WriteFile(stem + ".xmp", OstrelTest::RandomBytes(500, static_cast<unsigned>(80 + i)));
    items.push_back(ItemFor(stem + ".CR3"));
    items.back().TargetFolder = i < 3 ? "2024/03-07" : "2024/03-08";
    items.push_back(ItemFor(stem + ".xmp"));
    items.back().TravelsWith = items[items.size() - 2].SourcePath;
  }
  // Every photo takes one name in the main folder; the second's is taken in the backup only.
  for (CopyItem& item : items) {
    if (item.TravelsWith.empty()) item.TargetName = "shot.CR3";
  }
  WriteFile(dir / "backup/2024/03-07/shot_2.CR3", "someone else's file");
  MakeDirs(dir / "dest");
  const OstrelImport::PipelineShape shape =
      OstrelImport::ShapeFor(items[0].SourcePath, nullptr, 0, 6 * 24 * kMiB);
  std::atomic<bool> cancel{false};
  Recorder main;
  Recorder backup;
  const CopyBatchPair r = CopyBatchWithBackup(dir / "dest", dir / "backup", items, cancel, main.Items(),
                                              main.Copied(), backup.Items(), backup.Copied(), Both(), {});
  ASSERT_EQ(r.Main.Copied, 12u) << "copies in flight: " << shape.CopiesInFlight;
  ASSERT_EQ(r.Backup.Copied, 12u);
  const std::vector<std::string> mainNames = {"2024/03-07/shot.CR3",   "2024/03-07/shot.xmp",
                                              "2024/03-07/shot_2.CR3", "2024/03-07/shot_2.xmp",
                                              "2024/03-07/shot_3.CR3", "2024/03-07/shot_3.xmp",
                                              "2024/03-08/shot.CR3",   "2024/03-08/shot.xmp",
                                              "2024/03-08/shot_2.CR3", "2024/03-08/shot_2.xmp",
                                              "2024/03-08/shot_3.CR3", "2024/03-08/shot_3.xmp"};
  std::vector<std::string> backupNames = mainNames;
  backupNames[2] = "2024/03-07/shot_3.CR3";  // shot_2 was someone else's
  backupNames[3] = "2024/03-07/shot_3.xmp";
  backupNames[4] = "2024/03-07/shot_4.CR3";
  backupNames[5] = "2024/03-07/shot_4.xmp";
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(r.Main.Results[i].DestinationPath, dir / ("dest/" + mainNames[i])) << i;
    EXPECT_EQ(r.Backup.Results[i].DestinationPath, dir / ("backup/" + backupNames[i])) << i;
    EXPECT_EQ(r.Backup.Results[i].ContentSha256, Sha256OfFile(items[i].SourcePath)) << i;
  }
  EXPECT_EQ(ReadFile(dir / "backup/2024/03-07/shot_2.CR3"), "someone else's file");
  // Reported in item order in each folder.
  for (const Recorder* rec : {&main, &backup}) {
    ASSERT_EQ(rec->events.size(), 24u);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(rec->events[2 * i + 1], "item " + std::to_string(i) + "/12");
    }
  }
}

}  // namespace
