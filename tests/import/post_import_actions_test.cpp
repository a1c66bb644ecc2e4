// Deleting copied files, clearing a card and ejecting it, on real folders (and, where this machine
// lets root mount, real read-only and busy file systems).
#include "import/post_import_actions.h"
#include "platform/hashing.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/udisks_client.h"
#include "tests/platform/fake_sysfs.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::FakeSysfs;
using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::RunAsNobody;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;
using testing::HasSubstr;

namespace {

// Keeps the order of the entries, so one comparison checks both the outcome of each file and that
// refused files have an entry too.
std::vector<DeleteState> States(const PostActionResult& r) {
  std::vector<DeleteState> states;
  for (const DeleteEntry& e : r.Entries) states.push_back(e.State);
  return states;
}

// A card with two photos and its import destination beside it.
struct CardFixture {
  // Members are initialised in declaration order, and the paths below are built from tmp and card,
  // so these two must stay ahead of them.
  TempDir tmp;
  std::string card = tmp / "card";
  std::string dest = tmp / "Pictures/2024-05-01";
  std::string a = card + "/DCIM/100NIKON/DSC_0001.NEF";
  std::string b = card + "/DCIM/100NIKON/DSC_0002.JPG";
  CardFixture() {
    WriteFile(a, "raw-1");
    WriteFile(b, "jpeg-2");
    WriteFile(dest + "/DSC_0001.NEF", "raw-1");
    WriteFile(dest + "/DSC_0002.JPG", "jpeg-2");
  }
  // Same order as {a, b}: the delete takes sources and copies as two parallel lists, and a swapped
  // pair would compare a source with the wrong copy.
  std::vector<std::string> copies() const {
    return {dest + "/DSC_0001.NEF", dest + "/DSC_0002.JPG"};
  }
  // What a verified import would have proven about source and copy as they are now.
  static ProvenCopy Proof(const std::string& source, const std::string& copy) {
    // The hash is read from the source alone, so the copy must already hold the same bytes when
    // this is called. Both identities are snapshots: rewriting either file afterwards makes the
    // proof stale, which the pair test uses. No backup is filled in, which the eject test relies
    // on when it demands one.
    ProvenCopy p;
    p.Item.SourcePath = source;
    p.ContentSha256 = OstrelImport::Sha256OfFile(source);
    p.Source = IdentityOfPath(source);
    p.Main = ProvenFile{copy, IdentityOfOpenedFile(copy)};
    return p;
  }
  std::vector<ProvenCopy> proofs() const {
    return {Proof(a, dest + "/DSC_0001.NEF"), Proof(b, dest + "/DSC_0002.JPG")};
  }
};

// Mounts a fresh tmpfs (root only); false when this machine does not allow it.
bool MountTmpfs(const std::string& where) {
  // The new mount hides whatever the folder held, so callers write their files after this returns
  // true. They also have to detach it themselves on every way out, including a skip.
  MakeDirs(where);
  return ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=4m") == 0;
}

TEST(DeleteCopiedFiles, DeletesTheCopiedFilesAndKeepsFolders) {
  CardFixture f;
  testing::internal::CaptureStderr();
  // The count 2 is given separately from the list, as a cross-check by the caller; the last
  // argument names the copy that belongs to each source by position.
  const PostActionResult r = DeleteCopiedFiles(f.card, f.dest, {f.a, f.b}, 2, f.copies());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Deleted, 2u);
  EXPECT_EQ(r.NotDeleted, 0u);
  ASSERT_EQ(r.Entries.size(), 2u);
  EXPECT_EQ(r.Entries[0].Path, f.a);
  EXPECT_EQ(States(r), (std::vector<DeleteState>{DeleteState::Deleted, DeleteState::Deleted}));
  EXPECT_FALSE(PathExists(f.a));
  EXPECT_FALSE(PathExists(f.b));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON"));
  EXPECT_EQ(ReadFile(f.dest + "/DSC_0001.NEF"), "raw-1");
}

// The counts are compared before any file is touched: one source against an expected 2 stops the
// whole call, and so does one copy path for two sources. An empty list with an expected 0 agrees
// with itself, yet it still answers Status 1, only without a message.
TEST(DeleteCopiedFiles, MismatchedListsDeleteNothing) {
  CardFixture f;
  struct Case {
    std::vector<std::string> sources;
    uint32_t expected;
    std::optional<std::vector<std::string>> destinations;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{f.a}, 2, std::nullopt, "PostImport delete aborted: copied path count mismatch\n"},
      {{f.a, f.b}, 2, std::vector<std::string>{f.dest + "/DSC_0001.NEF"},
       "PostImport delete aborted: dest path count mismatch\n"},
      {{}, 0, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const PostActionResult r = DeleteCopiedFiles(f.card, f.dest, c.sources, c.expected, c.destinations);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Entries.empty());
    EXPECT_EQ(r.Deleted + r.NotDeleted, 0u);
  }
  // Here the counts agree, so the empty source root is the one thing left to refuse.
  EXPECT_EQ(DeleteCopiedFiles("", f.dest, {f.a}, 1, std::nullopt).Status, 1);
  EXPECT_TRUE(PathExists(f.a));
  EXPECT_TRUE(PathExists(f.b));
}

// Two kinds of link are told apart. link.NEF is itself a link and is refused without a message;
// DSC_0003.NEF is a regular file whose folder part leads out of the card, so it is reported as
// outside the source. The plain file after them is still deleted, because a refusal concerns one
// file and not the call.
TEST(DeleteCopiedFiles, NeverFollowsLinksOutOfTheSourceOrDeletesThem) {
  CardFixture f;
  const std::string outside = f.tmp / "elsewhere";
  WriteFile(outside + "/keep.NEF", "precious");
  WriteFile(outside + "/folder/DSC_0003.NEF", "precious too");
  // A link to a file, and a link to a folder, both pointing out of the card.
  ASSERT_EQ(0, ::symlink((outside + "/keep.NEF").c_str(), (f.card + "/DCIM/link.NEF").c_str()));
  ASSERT_EQ(0, ::symlink((outside + "/folder").c_str(), (f.card + "/DCIM/101LINK").c_str()));
  const std::vector<std::string> sources = {f.card + "/DCIM/link.NEF",
                                            f.card + "/DCIM/101LINK/DSC_0003.NEF", f.a};
  testing::internal::CaptureStderr();
  const PostActionResult r = DeleteCopiedFiles(f.card, f.dest, sources, 3, std::nullopt);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "PostImport delete rejected (outside source): " + sources[1] + "\n");
  EXPECT_EQ(States(r), (std::vector<DeleteState>{DeleteState::NotDeleted, DeleteState::NotDeleted,
                                                 DeleteState::Deleted}));
  // One file left behind is enough for a failing status, even though another was deleted.
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.NotDeleted, 2u);
  EXPECT_TRUE(PathExists(f.card + "/DCIM/link.NEF"));  // the link itself stays too
  EXPECT_EQ(ReadFile(outside + "/keep.NEF"), "precious");
  EXPECT_EQ(ReadFile(outside + "/folder/DSC_0003.NEF"), "precious too");

  // A source root reached through a link is where its files really are.
  const std::string cardLink = f.tmp / "card-link";
  ASSERT_EQ(0, ::symlink(f.card.c_str(), cardLink.c_str()));
  // Root and file both go through the link here. They have to be resolved alike, or the file would
  // seem to lie outside its own root.
  const PostActionResult viaLink =
      DeleteCopiedFiles(cardLink, f.dest, {cardLink + "/DCIM/100NIKON/DSC_0002.JPG"}, 1, std::nullopt);
  EXPECT_EQ(viaLink.Status, 0);
  EXPECT_FALSE(PathExists(f.b));
}

TEST(DeleteCopiedFiles, RejectsFilesInsideADestinationOnTheCard) {
  CardFixture f;
  const std::string onCard = f.card + "/imported";
  WriteFile(onCard + "/DSC_0001.NEF", "raw-1");
  // The first file lies in the destination folder and may be the only copy of a photo; the second
  // is on the same card but outside that folder, so it goes as usual.
  const std::vector<std::string> sources = {onCard + "/DSC_0001.NEF", f.a};
  testing::internal::CaptureStderr();
  const PostActionResult r = DeleteCopiedFiles(f.card, onCard, sources, 2, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport delete rejected (inside destination): " + sources[0] + "\n");
  EXPECT_EQ(States(r), (std::vector<DeleteState>{DeleteState::NotDeleted, DeleteState::Deleted}));
  EXPECT_TRUE(PathExists(onCard + "/DSC_0001.NEF"));
  EXPECT_FALSE(PathExists(f.a));
}

// A bind mount shows one folder under two paths with no link to resolve, so comparing path text
// cannot find the overlap. Only the identity of the folders, device and inode, gives it away.
TEST(DeleteCopiedFiles, RejectsFilesInsideADestinationSeenThroughABindMount) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "bind mounts need root";
  CardFixture f;
  const std::string onCard = f.card + "/imported";
  WriteFile(onCard + "/DSC_0001.NEF", "raw-1");
  const std::string bind = f.tmp / "bound-destination";
  MakeDirs(bind);
  if (::mount(onCard.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "this machine does not allow bind mounts";
  }
  testing::internal::CaptureStderr();
  const PostActionResult r =
      DeleteCopiedFiles(f.card, bind, {onCard + "/DSC_0001.NEF"}, 1, std::nullopt);
  // The output is taken and the mount detached before the first check, so that no failing check
  // leaves a mount behind in the temporary folder.
  const std::string err = testing::internal::GetCapturedStderr();
  ::umount2(bind.c_str(), MNT_DETACH);
  EXPECT_THAT(err, HasSubstr("PostImport delete rejected (inside destination)"));
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(PathExists(onCard + "/DSC_0001.NEF"));
}

TEST(DeleteCopiedFiles, NeverDeletesAFileThatIsItsOwnCopy) {
  CardFixture f;
  // The recorded copy is a hard link to the source, and lies outside the destination folder.
  const std::string linked = f.tmp / "elsewhere/DSC_0001.NEF";
  MakeDirs(f.tmp / "elsewhere");
  // Both names now lead to one inode, so the recorded copy is no second set of bytes. It lies
  // outside f.dest, which keeps the inside-destination check from answering first; only the
  // comparison with the copy list can catch it.
  ASSERT_EQ(0, ::link(f.a.c_str(), linked.c_str()));
  testing::internal::CaptureStderr();
  const PostActionResult r =
      DeleteCopiedFiles(f.card, f.dest, {f.a, f.b}, 2,
                        std::vector<std::string>{linked, f.dest + "/DSC_0002.JPG"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport delete rejected (same identity as dest): " + f.a + "\n");
  EXPECT_EQ(States(r), (std::vector<DeleteState>{DeleteState::NotDeleted, DeleteState::Deleted}));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(ReadFile(f.a), "raw-1");
}

TEST(DeleteCopiedFiles, CountsMissingFilesAsDeletedAndRefusesNonFiles) {
  CardFixture f;
  ASSERT_EQ(0, ::unlink(f.b.c_str()));  // the user deleted it already
  MakeDirs(f.card + "/DCIM/FOLDER.NEF");
  // Opening a pipe for reading blocks until a writer appears, so code that opened this entry in
  // the ordinary way before checking its type would hang the test.
  ASSERT_EQ(0, ::mkfifo((f.card + "/DCIM/pipe.JPG").c_str(), 0644));
  const std::vector<std::string> sources = {f.a, f.b, "", f.card + "/DCIM/FOLDER.NEF",
                                            f.card + "/DCIM/pipe.JPG"};
  const PostActionResult r = DeleteCopiedFiles(f.card, f.dest, sources, 5, std::nullopt);
  EXPECT_EQ(States(r),
            (std::vector<DeleteState>{DeleteState::Deleted, DeleteState::AlreadyMissing,
                                      DeleteState::NotDeleted, DeleteState::NotDeleted,
                                      DeleteState::NotDeleted}));
  // Two are counted as deleted though only f.a was unlinked by this call: AlreadyMissing counts as
  // done, since the file is off the card either way. The empty path, the folder and the pipe make
  // up the other three.
  EXPECT_EQ(r.Deleted, 2u);
  EXPECT_EQ(r.NotDeleted, 3u);
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(PathExists(f.card + "/DCIM/FOLDER.NEF"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/pipe.JPG"));
}

TEST(DeleteCopiedFiles, DeletesReadOnlyFilesAsAnOrdinaryUser) {
  // Root passes over permission checks, so the delete itself has to run as another user; root is
  // needed only to prepare the card and to switch.
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "needs root to hand the card to nobody";
  CardFixture f;
  // Unlinking needs write permission on the folder, not on the file. The folders are handed over
  // while the files stay root's and read-only, so the delete must succeed without owning or
  // changing them.
  for (const std::string& dir : {f.card, f.card + "/DCIM", f.card + "/DCIM/100NIKON"}) {
    ASSERT_EQ(0, ::chown(dir.c_str(), 65534, 65534));
  }
  ASSERT_EQ(0, ::chmod(f.a.c_str(), 0444));
  ASSERT_EQ(0, ::chmod(f.b.c_str(), 0444));
  // The verdict comes back as a number, 0 for the expected result and 1 for anything else; -1 is
  // kept for a failed switch of user and is checked first.
  const int status = RunAsNobody([&] {
    const PostActionResult r = DeleteCopiedFiles(f.card, f.dest, {f.a, f.b}, 2, f.copies());
    return r.Status == 0 && r.Deleted == 2 ? 0 : 1;
  });
  ASSERT_NE(status, -1) << "could not become nobody";
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(PathExists(f.a));
  EXPECT_FALSE(PathExists(f.b));
}

// A read-only mount refuses root as well, so this test needs no change of user. Each file gets one
// failure line, which shows that the first error does not stop the call and that neither file is
// reported as locked.
TEST(DeleteCopiedFiles, WriteProtectedCardFailsEveryFileAtOnceAndLosesNothing) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "mounting a read-only card needs root";
  TempDir tmp;
  const std::string card = tmp / "card";
  if (!MountTmpfs(card)) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  const std::string a = card + "/DCIM/a.NEF";
  const std::string b = card + "/DCIM/b.JPG";
  WriteFile(a, "raw");
  WriteFile(b, "jpeg");
  // The remount keeps the contents, which is why the photos are written first while the card is
  // still writable.
  const int remounted = ::mount("tmpfs", card.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
  if (remounted != 0) {
    ::umount2(card.c_str(), MNT_DETACH);
    GTEST_SKIP() << "this machine does not allow remounting read-only";
  }
  testing::internal::CaptureStderr();
  const PostActionResult r = DeleteCopiedFiles(card, tmp / "Pictures", {a, b}, 2, std::nullopt);
  const std::string err = testing::internal::GetCapturedStderr();
  // Read while the card is still mounted: a tmpfs loses its contents once it is detached, so these
  // reads cannot move down to the checks that use them.
  const std::string keptA = ReadFile(a);
  const std::string keptB = ReadFile(b);
  ::umount2(card.c_str(), MNT_DETACH);
  // Code 19 is the write-protect error; a busy-retry would end in "still locked" instead.
  EXPECT_EQ(err, "PostImport delete failed (19): " + a + "\nPostImport delete failed (19): " + b +
                     "\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.NotDeleted, 2u);
  EXPECT_EQ(States(r), (std::vector<DeleteState>{DeleteState::NotDeleted, DeleteState::NotDeleted}));
  EXPECT_EQ(keptA, "raw");
  EXPECT_EQ(keptB, "jpeg");
}

TEST(DeleteCopiedFiles, BusyFileIsRetriedThenLeftOrDeletedOnceFree) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "pinning a file with a mount needs root";
  CardFixture f;
  // A file with something mounted on it answers EBUSY to unlink, as long as the mount stays.
  const std::string pin = f.tmp / "pin";
  WriteFile(pin, "pin");
  // One file is mounted over another here; the file under the mount keeps its name and cannot be
  // unlinked until the mount is gone.
  if (::mount(pin.c_str(), f.a.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "this machine does not allow bind mounts";
  }
  testing::internal::CaptureStderr();
  // Nothing releases the mount during this call, so it lasts until the retries run out and then
  // reports the file once as still locked.
  const PostActionResult stuck = DeleteCopiedFiles(f.card, f.dest, {f.a}, 1, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport delete still locked: " + f.a + "\n");
  EXPECT_EQ(stuck.Status, 1);
  EXPECT_TRUE(PathExists(f.a));

  // Released while the retries are still going: the file goes.
  std::thread release([&] {
    // The delay must be long enough for the first attempt to meet the mount and shorter than the
    // whole span of retries. If the retries were cut to less than 350 ms in total, the second call
    // would give up and this test would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ::umount2(f.a.c_str(), MNT_DETACH);
  });
  const PostActionResult freed = DeleteCopiedFiles(f.card, f.dest, {f.a}, 1, std::nullopt);
  // Joined before the checks, because destroying a std::thread that is still joinable ends the
  // process, and because the thread uses f.
  release.join();
  EXPECT_EQ(freed.Status, 0);
  EXPECT_EQ(States(freed), std::vector<DeleteState>{DeleteState::Deleted});
  EXPECT_FALSE(PathExists(f.a));
}

// True means that the file is gone, whether or not this call removed it; a path that runs through
// a regular file counts as gone too. A folder answers false, also when it is spelled with a
// closing \"..\".
TEST(DeleteSourceFile, AnswersForOddPathsWithoutDeleting) {
  CardFixture f;
  const std::string root = f.card;
  EXPECT_TRUE(DeleteSourceFile(root, "", f.card + "/DCIM/none.NEF"));       // already gone
  EXPECT_TRUE(DeleteSourceFile(root, "", f.a + "/below-a-file.NEF"));       // path not found
  EXPECT_FALSE(DeleteSourceFile(root, "", f.card + "/DCIM"));                // a folder
  EXPECT_FALSE(DeleteSourceFile(root, "", f.card + "/DCIM/100NIKON/.."));    // a folder
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DeleteSourceFile("", "", f.a));
  // The root is a plain text prefix of DSC_0001.NEF but not a folder above it. Matching must stop
  // at path separators, or this would pass as inside the source.
  EXPECT_FALSE(DeleteSourceFile(f.card + "/DCIM/100NIKON/DSC", "", f.a));  // a sibling name
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport delete rejected (outside source): " + f.a +
                "\nPostImport delete rejected (outside source): " + f.a + "\n");
  EXPECT_TRUE(PathExists(f.a));
}

// Only files known to be safe elsewhere go: copied by this run, or with their content in the
// catalog. An importable file never imported stays and is named.
TEST(ClearSourceCard, DeletesOnlyWhatIsSafeElsewhereAndNothingElse) {
  // The files below cover each way a scan can treat an entry: proven by this run, known to the
  // catalog, importable but unknown, not importable, and in a folder the scan skips.
  CardFixture f;
  WriteFile(f.card + "/DCIM/101NIKON/clip.MOV", "video");
  WriteFile(f.card + "/DCIM/101NIKON/DSC_0200.JPG", "never imported");
  WriteFile(f.card + "/DCIM/101NIKON/notes.txt", "keep");
  WriteFile(f.card + "/DCIM/100NIKON/DSC_0001.xmp", "keep");
  WriteFile(f.card + "/$RECYCLE.BIN/old.jpg", "skipped by the scan");
  WriteFile(f.dest + "/clip.MOV", "video");  // imported before, its copy still standing
  const std::string clipHash = OstrelImport::Sha256OfFile(f.card + "/DCIM/101NIKON/clip.MOV");
  // An empty string means that the catalog knows no copy. Only the hash of clip.MOV is answered,
  // so DSC_0200.JPG has neither a proof nor a recorded copy.
  const RecordedCopyLookup inCatalog = [&](const std::string& hash) {
    return hash == clipHash ? f.dest + "/clip.MOV" : std::string();
  };
  testing::internal::CaptureStderr();
  const PostActionResult r = ClearSourceCard(f.card, f.dest, "", f.proofs(), false, inCatalog);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport clear card kept (no standing copy): " + f.card + "/DCIM/101NIKON/DSC_0200.JPG\n");
  EXPECT_EQ(r.Status, 1);
  // The three are both proven photos and clip.MOV; the one kept is DSC_0200.JPG. The text file,
  // the xmp file and the old.jpg in the skipped folder enter neither count.
  EXPECT_EQ(r.Deleted, 3u);
  EXPECT_EQ(r.NotDeleted, 1u);
  EXPECT_FALSE(PathExists(f.a));
  EXPECT_FALSE(PathExists(f.b));
  EXPECT_FALSE(PathExists(f.card + "/DCIM/101NIKON/clip.MOV"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/101NIKON/DSC_0200.JPG"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/101NIKON/notes.txt"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON/DSC_0001.xmp"));
  EXPECT_TRUE(PathExists(f.card + "/$RECYCLE.BIN/old.jpg"));
  EXPECT_TRUE(PathExists(f.card + "/DCIM/100NIKON"));

  // Nothing importable left but the file never imported: it stays again.
  ::unlink((f.card + "/DCIM/101NIKON/DSC_0200.JPG").c_str());
  // With the last unknown photo removed by hand, nothing importable is left. An empty scan is a
  // success with Status 0, unlike an empty list given to DeleteCopiedFiles, which answers 1.
  const PostActionResult again = ClearSourceCard(f.card, f.dest, "", {}, false, inCatalog);
  EXPECT_EQ(again.Status, 0);
  EXPECT_TRUE(again.Entries.empty());
}

// The overlap counts in both directions and after links are resolved: a copy folder on the card,
// and the card inside the destination. It is checked ahead of any file, so there is one message
// and no entry.
TEST(ClearSourceCard, RefusesWhenTheSourceOverlapsACopyFolder) {
  CardFixture f;
  const std::string cardLink = f.tmp / "card-link";
  ASSERT_EQ(0, ::symlink(f.card.c_str(), cardLink.c_str()));
  struct Case {
    std::string destination;
    std::string backup;
  };
  const std::vector<Case> cases = {
      {f.card + "/imported", ""},        // destination on the card
      {f.dest, f.card + "/backup"},      // backup on the card
      {cardLink + "/imported", ""},      // the card again, through a link
      {f.tmp.path(), ""},                // the card inside the destination
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const PostActionResult r = ClearSourceCard(f.card, c.destination, c.backup, {}, false, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PostImport clear card aborted: source overlaps a copy destination\n")
        << c.destination;
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Entries.empty());
  }
  // An empty source and an empty destination are refused as well; without a destination there is
  // nothing to compare the card with.
  EXPECT_EQ(ClearSourceCard("", f.dest, "", {}, false, {}).Status, 1);
  EXPECT_EQ(ClearSourceCard(f.card, "", "", {}, false, {}).Status, 1);
  EXPECT_TRUE(PathExists(f.a));
  EXPECT_TRUE(PathExists(f.b));
}

TEST(ClearSourceCard, PartlyUnreadableCardDeletesNothing) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "needs root to hand the card to nobody";
  CardFixture f;
  // This folder is left out of the ownership change below, so it stays root's, and mode 0700 then
  // keeps nobody from listing it.
  WriteFile(f.card + "/DCIM/101NIKON/DSC_0100.NEF", "unreadable folder");
  for (const std::string& dir : {f.card, f.card + "/DCIM", f.card + "/DCIM/100NIKON"}) {
    ASSERT_EQ(0, ::chown(dir.c_str(), 65534, 65534));
  }
  ASSERT_EQ(0, ::chmod((f.card + "/DCIM/101NIKON").c_str(), 0700));  // root's own
  const std::string log = f.tmp / "stderr.txt";
  WriteFile(log, "");
  // The log is created and opened up by root beforehand, because the code that runs as nobody has
  // to open it for writing.
  ASSERT_EQ(0, ::chmod(log.c_str(), 0666));
  const int status = RunAsNobody([&] {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    // Descriptor 2 is pointed at the log so that the message can be read afterwards. The answer 2
    // tells a failed redirection from a wrong result, which gives 1.
    if (fd < 0 || ::dup2(fd, 2) < 0) return 2;
    // Both photos come with valid proofs and would go on a readable card. They stay only because
    // an incomplete listing ends the call before the first delete.
    const PostActionResult r = ClearSourceCard(f.card, f.dest, "", f.proofs(), false, {});
    return r.Status == 1 && r.Entries.empty() ? 0 : 1;
  });
  ASSERT_NE(status, -1) << "could not become nobody";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(log), "PostImport clear card aborted: source enumeration failed\n");
  EXPECT_TRUE(PathExists(f.a));
  EXPECT_TRUE(PathExists(f.b));
}

// A card reader on USB and an internal disk, as the eject sees them.
struct EjectFixture {
  FakeSysfs sys;
  std::vector<MountEntry> mounts;
  // Counts the attempts to reach the volume service, so a test can tell a refusal made beforehand
  // from a connection that failed.
  int connects = 0;
  EjectFixture() {
    const std::string reader =
        "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    const std::string sata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    sys.Disk(sata, "8:0", false);
    sys.Partition(sata, "sda1", "8:1");
    sys.Partition(sata, "sda2", "8:2");
    sys.Disk(reader, "8:16", true);
    sys.Partition(reader, "sdb1", "8:17");
    sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
    // The third field, major:minor, ties each mount to a device above: /media/ostrel-test-card is
    // 8:17, which is sdb1 on the USB reader, while /data is 8:2, which is sda2 on the internal
    // disk.
    mounts = ParseMountInfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
        "3 1 8:17 / /media/ostrel-test-card rw - vfat /dev/sdb1 rw\n");
  }
  VolumeServiceFactory Connect(const std::string& busAddress) {
    // Nothing connects until the returned function is called. It holds a pointer to the fixture
    // for the counter, so the fixture has to outlive it.
    return [this, busAddress](std::string& error) {
      ++connects;
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
      auto service = ConnectUDisks(error, 5'000'000);
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
      return service;
    };
  }
};

// Two answers are told apart: 1 when the source is empty or not on a removable drive, as
// /data/card-copy on sda2, and 2 when the drive could be ejected but the destination lies on it.
// The count of 0 connections shows that both are settled from the mount table and sysfs alone.
TEST(EjectSourceVolume, RefusalsNeverReachTheVolumeService) {
  EjectFixture f;
  const auto connect = f.Connect("unix:path=/nonexistent/bus");
  EXPECT_EQ(EjectSourceVolumeOn("", "/data/x", f.mounts, f.sys.root(), connect), 1);
  EXPECT_EQ(EjectSourceVolumeOn("/data/card-copy", "/home/x", f.mounts, f.sys.root(), connect), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EjectSourceVolumeOn("/media/ostrel-test-card", "/media/ostrel-test-card/in", f.mounts,
                                f.sys.root(), connect),
            2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PostImport eject refused: the destination is on the source volume\n");
  EXPECT_EQ(f.connects, 0);
  // This machine: anything under /tmp is not on an ejectable drive.
  TempDir tmp;
  EXPECT_EQ(EjectSourceVolume(tmp.path(), tmp / "dest"), 1);
}

TEST(EjectSourceVolume, WithoutASystemBusFailsWithAClearMessage) {
  EjectFixture f;
  TempDir tmp;
  testing::internal::CaptureStderr();
  // The slash binds tighter than the plus, so the socket path is joined first and then put behind
  // \"unix:path=\". No such socket exists, so the one attempt to connect fails.
  const EjectResult r = EjectSourceVolumeOn("/media/ostrel-test-card", "/data/Pictures", f.mounts,
                                            f.sys.root(), f.Connect("unix:path=" + tmp / "no-bus"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 2);
  EXPECT_EQ(f.connects, 1);
  EXPECT_THAT(err, HasSubstr("PostImport eject failed: the system D-Bus is not available"));
}

TEST(EjectSourceVolume, WithABusButNoUdisksFailsInsteadOfWaiting) {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  EjectFixture f;
  TempDir tmp;
  const std::string socket = tmp / "bus";
  // The child becomes a private bus daemon on its own socket, where no udisks2 is registered. If
  // the exec fails it leaves through _exit, so it never runs the rest of the tests as a second
  // copy of this process.
  const pid_t daemon = ::fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    const std::string address = "--address=unix:path=" + socket;
    ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
            address.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits for the socket to appear, at most 100 * 50 ms = 5 seconds. A daemon that never starts is
  // not an error here; the check for \"not available\" below turns it into a skip.
  for (int i = 0; i < 100 && !PathExists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  testing::internal::CaptureStderr();
  const EjectResult r = EjectSourceVolumeOn("/media/ostrel-test-card", "/data/Pictures", f.mounts,
                                            f.sys.root(), f.Connect("unix:path=" + socket));
  const std::string err = testing::internal::GetCapturedStderr();
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  if (err.find("not available") != std::string::npos) {
    GTEST_SKIP() << "the private bus did not start: " << err;
  }
  EXPECT_EQ(r, 2);
  // The connection itself succeeds this time, so the failure comes one step later than in the test
  // before, at the unmount, and names both the partition and the service that did not answer.
  EXPECT_THAT(err, HasSubstr("PostImport eject failed: cannot unmount sdb1"));
  EXPECT_THAT(err, HasSubstr("udisks2"));
}

TEST(RunPostImportActions, EjectsOnlyAfterASuccessfulDelete) {
  CardFixture f;
  int ejects = 0;
  EjectResult answer = kEjected;
  const EjectFunction eject = [&](const std::string& root, const std::string& dest) {
    ++ejects;
    EXPECT_EQ(root, f.card);
    EXPECT_EQ(dest, f.dest);
    return answer;
  };
  PostImportRequest request;
  request.DeleteCopied = true;
  request.Eject = true;
  request.SourceRoot = f.card;
  request.DestinationFolder = f.dest;
  // Only the first photo is proven, so the second must still be there at the end, whatever the
  // runs do.
  request.Proven = {CardFixture::Proof(f.a, f.dest + "/DSC_0001.NEF")};
  request.BackupRequired = true;  // but there is none: the delete fails, so no eject
  testing::internal::CaptureStderr();
  PostImportSummary s = RunPostImportActions(request, eject);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.DeleteRan);
  EXPECT_TRUE(s.Failed);
  EXPECT_FALSE(s.EjectRan);
  EXPECT_EQ(ejects, 0);
  EXPECT_TRUE(PathExists(f.a));

  // The same request without the demand for a backup: the proof from before still fits both files,
  // since the failed run changed nothing.
  request.BackupRequired = false;
  s = RunPostImportActions(request, eject);
  EXPECT_FALSE(s.Failed);
  EXPECT_EQ(s.Deletion.Deleted, 1u);
  EXPECT_TRUE(s.EjectRan);
  EXPECT_EQ(ejects, 1);

  // Eject alone: an eject that was asked for and cannot happen (the source is no removable
  // drive) is told apart from one that failed, and neither is a success.
  PostImportRequest ejectOnly;
  ejectOnly.Eject = true;
  ejectOnly.SourceRoot = f.card;
  ejectOnly.DestinationFolder = f.dest;
  answer = kEjectNotApplicable;
  s = RunPostImportActions(ejectOnly, eject);
  EXPECT_TRUE(s.Failed);
  EXPECT_TRUE(s.EjectImpossible);
  answer = kEjectFailed;
  s = RunPostImportActions(ejectOnly, eject);
  EXPECT_TRUE(s.Failed);
  EXPECT_FALSE(s.EjectImpossible);
  EXPECT_FALSE(s.DeleteRan);
  // One eject followed the successful delete and two came from the eject-only requests; the run
  // whose delete failed added none.
  EXPECT_EQ(ejects, 3);
  EXPECT_TRUE(PathExists(f.b));
}

}  // namespace

namespace {

// A RAW+JPEG pair and a lone JPEG on a card, each with its verified copy.
struct PairFixture {
  TempDir tmp;
  std::string card = tmp / "card";
  std::string dest = tmp / "Pictures";
  std::string raw = card + "/DCIM/DSC_0003.NEF";
  std::string jpeg = card + "/DCIM/DSC_0003.JPG";
  std::string lone = card + "/DCIM/DSC_0004.JPG";
  PairFixture() {
    // The first element is spelled as std::pair so that the type of the list can be deduced; the
    // others then convert to it.
    for (const auto& [path, bytes] : {std::pair{raw, "raw-3"}, {jpeg, "jpeg-3"}, {lone, "jpeg-4"}}) {
      WriteFile(path, bytes);
      WriteFile(dest + "/" + path.substr(path.find_last_of('/') + 1), bytes);
    }
  }
  std::string CopyOf(const std::string& source) const {
    return dest + "/" + source.substr(source.find_last_of('/') + 1);
  }
  // Exactly one of the two delete modes is set. The proofs are taken at the time of the call, so a
  // test that damages a copy has to do so after this.
  PostImportRequest Request(bool clear) const {
    PostImportRequest r;
    r.ClearCard = clear;
    r.DeleteCopied = !clear;
    r.SourceRoot = card;
    r.DestinationFolder = dest;
    // Proven and Planned are filled in the same order, raw, jpeg, lone, and the pair test counts
    // on the JPEG standing at index 1.
    for (const std::string& s : {raw, jpeg, lone}) {
      r.Proven.push_back(CardFixture::Proof(s, CopyOf(s)));
      r.Planned.push_back(s);
    }
    return r;
  }
};

}  // namespace

// A pair loses a member only while every member that was to be imported is still proven: a
// JPEG whose copy changed, or one that was planned and never proven, keeps its raw on the card.
TEST(RunPostImportActions, APairGoesWholeOrStaysWhole) {
  for (const bool clear : {false, true}) {
    for (const bool unproven : {false, true}) {
      SCOPED_TRACE(std::string(clear ? "clear card" : "delete copied") +
                   (unproven ? ", JPEG never proven" : ", JPEG copy changed"));
      PairFixture f;
      PostImportRequest request = f.Request(clear);
      // Every content is known to the catalog too: the pair must still not go by that road.
      request.RecordedCopy = [&](const std::string& sha) {
        for (const std::string& s : {f.raw, f.jpeg, f.lone}) {
          if (OstrelImport::Sha256OfFile(s) == sha) return f.CopyOf(s);
        }
        return std::string();
      };
      if (unproven) {
        // Removes the JPEG's proof but leaves its path in Planned. That leftover entry is the only
        // sign that the raw has a partner which was meant to be imported.
        request.Proven.erase(request.Proven.begin() + 1);
      } else {
        // Changes the copy after its identity was recorded. The JPEG on the card still has the old
        // content, so its hash is still found by the lookup above.
        WriteFile(f.CopyOf(f.jpeg), "jpeg-3 edited");
      }
      testing::internal::CaptureStderr();
      const PostImportSummary s = RunPostImportActions(request, {});
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(PathExists(f.raw));
      EXPECT_TRUE(PathExists(f.jpeg));
      EXPECT_FALSE(PathExists(f.lone));
      EXPECT_TRUE(s.Failed);
      EXPECT_EQ(s.Deletion.Deleted, 1u);
      // A plain delete handles only proven files: with the JPEG's proof removed, the raw alone is
      // counted as kept, which gives 1. In the other three combinations both members are counted,
      // either because a clear scans the card itself or because the JPEG is still in the proven
      // list.
      EXPECT_EQ(s.Deletion.NotDeleted, unproven && !clear ? 1u : 2u);
    }
  }
  // Both members proven: the pair goes.
  PairFixture f;
  // The control case: with all three proofs intact and no catalog lookup set, nothing is held
  // back, so the refusals above come from the broken pair and not from pairing as such.
  const PostImportSummary s = RunPostImportActions(f.Request(false), {});
  EXPECT_FALSE(s.Failed);
  EXPECT_FALSE(PathExists(f.raw) || PathExists(f.jpeg) || PathExists(f.lone));
}
