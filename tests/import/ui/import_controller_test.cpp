// The Import button through the real window and its real controller: real card folders, a real
// catalog and journal, real small file systems for the failures. Dialogs are answered through
// the window's dialog seam; a gate inside the run seam decides what finishes first.
#include <sys/mount.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <atomic>

#include "common/ui/localized_strings.h"
#include "import/ui/import_controller.h"
#include "import/ui/import_summary.h"
#include "photos/ui/gallery_list.h"
#include "photos/ui/gallery.h"
#include "import/ui/transfer_rate.h"
#include "import_window_fixture.h"
#include "naming/folder_naming.h"
#include "platform/hashing.h"
#include "sources/portable_device.h"
#include "sources/portable_device_list.h"
#include "sources/portable_path.h"
#include "settings/choosing_settings.h"
#include "sources/portable_session.h"
#include "tests/support/scratch_mounts.h"

using namespace OstrelImport;
using OstrelTest::Databases;
using OstrelTest::DialogAnswers;
using OstrelTest::Gate;
using OstrelTest::ImportWindowTest;
using OstrelTest::ListNames;
using OstrelTest::PathExists;
using OstrelTest::RandomBytes;
using OstrelTest::WaitFor;

namespace {

std::vector<QString> Names(const DialogAnswers& answers) {
  std::vector<QString> names;
  for (const auto& seen : answers.All()) names.push_back(seen.Name);
  return names;
}

bool AcceptAll(QDialog*) { return true; }

// The named-folder template "Trip" + date + number 5, with the number advancing.
void NamingTemplateAtFive() {
  SetFolderNamingPrefixCustom(true);
  SetFolderNamingPrefixText("Trip");
  SetFolderNamingLeftSeparator(0);
  SetFolderNamingMiddleToken(1);
  SetFolderNamingDateFormat(1);
  SetFolderNamingNumberSeparator(0);
  SetFolderNamingTrailingNumber("5");
  SetFolderNamingNumberLength(3);
  SetFolderNamingOmitTrailingNumber(false);
  SetFolderNamingIncrementTrailingNumber(true);
  SetCreateSubfolder(true);
}

class ImportClick : public ImportWindowTest {
 public:
  // Three photos (newest first: A, B, C) and a clip the default filters leave out.
  void PutThreePhotos() {
    Put("DCIM/100/A.NEF", RandomBytes(300 * 1024, 1), 1709805603);
    Put("DCIM/100/B.JPG", RandomBytes(200 * 1024, 2), 1709805602);
    Put("DCIM/100/C.NEF", RandomBytes(250 * 1024, 3), 1709805601);
    Put("DCIM/100/CLIP.MP4", RandomBytes(10 * 1024, 4), 1709805600);
  }
  // Each copy in folder holds exactly the bytes of its source on the card.
  void ExpectCopiesOf(const std::vector<std::string>& names, const std::string& folder) {
    EXPECT_EQ(ListNames(folder), names) << folder;
    for (const std::string& name : names) {
      const std::string copy = folder + "/" + name;
      EXPECT_EQ(Sha256OfFile(copy), Sha256OfFile(card_ + "/DCIM/100/" + name)) << copy;
    }
  }
  std::string OnlySubfolder(const std::string& root) {
    auto names = ListNames(root);
    std::erase_if(names, [](const std::string& n) { return n.starts_with('.'); });
    return names.size() == 1 ? root + "/" + names[0] : std::string();
  }
};

// Another program fills the destination's file system between the click (whose free-space check
// passed) and the copies, leaving `room` bytes free.
void FillBeforeTheRun(ImportController* controller, const std::string& root, size_t fill) {
  auto real = controller->Seams.Run;
  controller->Seams.Run = [real, root, fill](RecordStore& store, const ImportJob& job,
                                             std::atomic<bool>& cancel, const ProgressCallback& p,
                                             const ByteCountCallback& b,
                                             const CheckingCallback& c) {
    OstrelTest::WriteFile(root + "/.other-program", std::string(fill, 'x'));
    return real(store, job, cancel, p, b, c);
  };
}

}  // namespace

TEST_F(ImportClick, ImportIntoANamedFolderWithBackupVerifiesRecordsAndRescans) {
  PutThreePhotos();
  Open([] {
    SetBackupEnabled(true);
    NamingTemplateAtFive();
  });
  DialogAnswers answers(AcceptAll);

  ASSERT_TRUE(Window()->Controls().ImportButton->isEnabled());
  ClickImport();
  EXPECT_TRUE(Controller()->Busy());
  EXPECT_TRUE(Window()->Context()->ImportRunning());
  EXPECT_FALSE(Window()->Controls().ImportButton->isEnabled());
  EXPECT_EQ(discards_, 1);
  ImportProgressDialog* progress = Controller()->ProgressDialog();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  // Modal in effect (the window's input is held back) but not to the toolkit, which would drop
  // the window manager's close of the window.
  EXPECT_TRUE(progress->BlocksOwnerInput());
  EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
  EXPECT_EQ(progress->Total(), 6u);  // three photos, twice with the backup

  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty()) << "a fully successful import shows no dialog";
  EXPECT_EQ(Controller()->ProgressDialog(), nullptr);
  EXPECT_FALSE(Window()->Context()->ImportRunning());
  EXPECT_TRUE(Window()->Controls().ImportButton->isEnabled());
  EXPECT_EQ(rescans_, 1);
  EXPECT_EQ(galleryClears_, 0);

  const std::string folder = OnlySubfolder(dest_);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(dest_ + "/Trip", 0), 0u) << folder;
  ExpectCopiesOf({"A.NEF", "B.JPG", "C.NEF"}, folder);
  const std::string backupFolder = backup_ + folder.substr(dest_.size());
  ExpectCopiesOf({"A.NEF", "B.JPG", "C.NEF"}, backupFolder);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "6") << "a successful run advances the series";

  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 1);
  EXPECT_EQ(jobs[0].Destination, folder);
  for (const auto& [source, stage] : Databases::Stages(jobs[0].Id)) {
    EXPECT_EQ(stage, 4) << source;  // backed up
  }
  const auto catalog = Databases::Catalog();
  ASSERT_EQ(catalog.size(), 3u);
  for (const auto& [hash, original] : catalog) {
    EXPECT_EQ(Sha256OfFile(original), hash);
    EXPECT_EQ(original.rfind(folder + "/", 0), 0u);
  }
}

TEST_F(ImportClick, ASecondClickWhileTheFirstRunsIsIgnoredAndTheButtonWorksAgainAfter) {
  PutThreePhotos();
  Open();
  DialogAnswers answers(AcceptAll);
  ClickImport();
  // A second click that reached the handler before the button was disabled.
  emit Window()->importRequested();
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Databases::Jobs().size(), 1u);
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"A.NEF", "B.JPG", "C.NEF"}));

  ClickImport();  // usable again: the copies are already there, so nothing new is made
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Databases::Jobs().size(), 2u);
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"A.NEF", "B.JPG", "C.NEF"}));
  EXPECT_TRUE(Names(answers).empty());
}

// Each precondition stops the click before a job, a copy or the progress dialog exists.
TEST_F(ImportClick, PreconditionsStopBeforeAnythingIsCopied) {
  struct Case {
    const char* Why;
    std::function<void(ImportClick&)> Arrange;
    std::vector<QString> Dialogs;
    bool Answer = true;
  };
  const std::vector<Case> cases = {
      {"only a video selected, the video filter off",
       [](ImportClick& t) { t.Put("DCIM/CLIP.MP4", "video"); }, {}},
      {"duplicates excluded but the catalog did not open",
       [](ImportClick& t) {
         t.Put("DCIM/A.NEF", "raw");
         SetExcludeDuplicates(true);
         // A folder where the catalog file belongs: the catalog cannot open.
         OstrelTest::MakeDirs(Databases::Folder() + "/import-catalog.db");
       },
       {"CatalogOpenFailedDialog", "CatalogRequiredForDuplicatesDialog"}},
      {"backup wanted, no backup folder",
       [](ImportClick& t) {
         t.Put("DCIM/A.NEF", "raw");
         SetBackupEnabled(true);
         SetBackupPaths({});
         SetBackupPath("");
       },
       {"BackupPathRequiredDialog"}},
      {"clear card declined",
       [](ImportClick& t) {
         t.Put("DCIM/A.NEF", "raw");
         SetClearCard(true);
       },
       {"ClearCardConfirmDialog"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    OstrelTest::FreshProfile profile;
    OstrelTest::RemoveTree(card_);
    OstrelTest::MakeDirs(card_);
    const bool answer = c.Answer;
    DialogAnswers answers([answer](QDialog*) { return answer; });
    Open([&] { c.Arrange(*this); });
    ClickImport();
    ASSERT_TRUE(WaitFor([&] { return Names(answers).size() == c.Dialogs.size(); }));
    QTest::qWait(50);  // any continuation of the last dialog has run
    EXPECT_EQ(Names(answers), c.Dialogs);
    EXPECT_FALSE(Controller()->Busy());
    EXPECT_EQ(Controller()->ProgressDialog(), nullptr);
    EXPECT_FALSE(Window()->Context()->ImportRunning());
    EXPECT_TRUE(ListNames(dest_).empty());
    EXPECT_TRUE(Databases::Jobs().empty());
    EXPECT_EQ(discards_, 0);
    EXPECT_EQ(rescans_, 0);
    run_.reset();
  }
}

TEST_F(ImportClick, ADeviceSourceImportsAndNeverDeletesClearsOrEjects) {
  Put("DCIM/100NIKON/DSC_0001.NEF", RandomBytes(64 * 1024, 7), 1709805602);
  Put("DCIM/100NIKON/DSC_0002.JPG", RandomBytes(32 * 1024, 8), 1709805601);
  constexpr const char* kModel = "Directory Browse";
  SetPortableAutoDetection(false);
  SetExplicitPortableDevices({{kModel, "disk:" + card_}});
  FolderCacheClear();
  source_ = MakePortableDirPath(std::string(kModel) + "@disk:" + card_, "", kModel);
  scan_ = [this] { return ScanPortableFolder(source_, {}); };
  Open([] {
    SetDeleteAfterCopy(true);
    SetClearCard(true);
    SetEjectCard(true);
  });
  // The window shows the three boxes off for a device; even boxes left on must change nothing.
  EXPECT_FALSE(Window()->Controls().DeleteAfterCopyCheckBox->isChecked());
  for (QCheckBox* box : {Window()->Controls().DeleteAfterCopyCheckBox, Window()->Controls().ClearCardCheckBox,
                         Window()->Controls().EjectCardCheckBox}) {
    QSignalBlocker block(box);
    box->setChecked(true);
  }
  int postActions = 0;
  Controller()->Seams.PostActions = [&postActions](const PostImportRequest& request) {
    ++postActions;
    return RunPostImportActions(request);
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty()) << "no clear-card question for a device either";
  EXPECT_EQ(postActions, 0);
  EXPECT_EQ(galleryClears_, 0);
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"DSC_0001.NEF", "DSC_0002.JPG"}));
  for (const std::string name : {"DSC_0001.NEF", "DSC_0002.JPG"}) {
    EXPECT_EQ(Sha256OfFile(dest_ + "/" + name), Sha256OfFile(card_ + "/DCIM/100NIKON/" + name));
    EXPECT_TRUE(PathExists(card_ + "/DCIM/100NIKON/" + name));
  }
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Success, 1);
  EXPECT_EQ(rescans_, 1);
  run_.reset();
  FolderCacheClear();
  SetExplicitPortableDevices({});
}

// The destination fills up: the first three copies fit, the last two do not.
TEST_F(ImportClick, TwoFailedFilesAreListedInOneDialog) {
  Put("DCIM/100/A.NEF", RandomBytes(300 * 1024, 1), 1709805605);
  Put("DCIM/100/B.NEF", RandomBytes(300 * 1024, 2), 1709805604);
  Put("DCIM/100/C.NEF", RandomBytes(300 * 1024, 3), 1709805603);
  Put("DCIM/100/D.NEF", RandomBytes(600 * 1024, 4), 1709805602);
  Put("DCIM/100/E.NEF", RandomBytes(600 * 1024, 5), 1709805601);
  OstrelTest::ScratchTmpfs small(dest_, 4 * 1024 * 1024);
  if (!small.Ok()) GTEST_SKIP() << small.Why();
  Open([] { NamingTemplateAtFive(); });
  FillBeforeTheRun(Controller(), dest_, 3 * 1024 * 1024);  // 1 MiB stays free
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());

  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, "ImportCopyFailedDetailDialog");
  EXPECT_EQ(answers.All()[0].Text,
            FormatString1(GetLocalizedString("ImportCopyFailedDetailMessage"),
                          QStringLiteral("D.NEF, E.NEF")));
  const std::string folder = OnlySubfolder(dest_);
  ExpectCopiesOf({"A.NEF", "B.NEF", "C.NEF"}, folder);
  EXPECT_EQ(Databases::Catalog().size(), 3u) << "only verified copies are recorded";
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "5") << "a failed run keeps the series";
  EXPECT_EQ(rescans_, 1);
  EXPECT_TRUE(Window()->Controls().ImportButton->isEnabled());
}

TEST_F(ImportClick, FortyFailedLongNamesEndInAnEllipsisAfter180Characters) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "A_RATHER_LONG_FILE_NAME_FROM_A_CAMERA_THAT_NAMES_THINGS_%02d.NEF",
                  i);
    names.push_back(name);
    Put(std::string("DCIM/") + name, RandomBytes(96 * 1024, static_cast<unsigned>(i)),
        1709805600 - i);
  }
  OstrelTest::ScratchTmpfs full(dest_, 8 * 1024 * 1024);
  if (!full.Ok()) GTEST_SKIP() << full.Why();
  Open();
  FillBeforeTheRun(Controller(), dest_, 8 * 1024 * 1024 - 64 * 1024);  // 64 KiB stay free
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, "ImportCopyFailedDetailDialog");
  // Names are added whole until the list is longer than 180 characters: here three of them.
  const QString list = QString::fromStdString(names[0] + ", " + names[1] + ", " + names[2]) +
                       QStringLiteral("…");
  ASSERT_GT(list.size() - 1, 180);
  EXPECT_EQ(answers.All()[0].Text,
            FormatString1(GetLocalizedString("ImportCopyFailedDetailMessage"), list));
  EXPECT_TRUE(Databases::Catalog().empty());
}

// A file gone from the card since the scan was not imported: it failed, and is named.
TEST_F(ImportClick, AFileGoneSinceTheScanFailsAndIsNamed) {
  PutThreePhotos();
  Open();
  selection_ = Selection();
  // Gone from the card between the scan and the click.
  ASSERT_EQ(::unlink((card_ + "/DCIM/100/B.JPG").c_str()), 0);
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, "ImportCopyFailedDetailDialog");
  EXPECT_EQ(answers.All()[0].Text,
            FormatString1(GetLocalizedString("ImportCopyFailedDetailMessage"), "B.JPG"));
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"A.NEF", "C.NEF"}));
}

TEST_F(ImportClick, CopiesThatCouldNotBeRecordedAreCountedAndNamedInTheirOwnDialog) {
  PutThreePhotos();
  Open();
  Window()->Context()->Store->Catalog.Close();  // the catalog went away after it opened
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, "CatalogRecordsMissingDialog");
  EXPECT_EQ(answers.All()[0].Text,
            FormatString3(GetLocalizedString("CatalogRecordsMissingMessage"), "3",
                          "A.NEF, B.JPG, C.NEF", QString()));
  ExpectCopiesOf({"A.NEF", "B.JPG", "C.NEF"}, dest_);
  // The copies stand, but a job whose records are missing does not claim success.
  EXPECT_EQ(Databases::Jobs().at(0).Success, 0);
}

TEST_F(ImportClick, ADestinationRemovedBeforeTheRunGivesTheFolderDialog) {
  PutThreePhotos();
  Open([] { NamingTemplateAtFive(); });
  const std::string root = dest_;
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, root](RecordStore& store, const ImportJob& job,
                                         std::atomic<bool>& cancel, const ProgressCallback& p,
                                         const ByteCountCallback& b, const CheckingCallback& c) {
    OstrelTest::RemoveTree(root);  // the drive went away after the click
    return real(store, job, cancel, p, b, c);
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Names(answers), std::vector<QString>{"ImportFolderCreateFailedDialog"});
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "5");
  EXPECT_TRUE(Databases::Catalog().empty());
  EXPECT_EQ(rescans_, 1);
}

// The destination folder disappears while the fourth file is being copied (a card reader
// pulled, a folder deleted by hand): the files copied after it fail and are named, the job is
// no success, and the window is usable again.
TEST_F(ImportClick, ADestinationRemovedMidRunNamesTheFilesThatFailed) {
  for (int i = 0; i < 12; ++i) {
    Put("DCIM/F" + std::to_string(10 + i) + ".NEF", RandomBytes(256 * 1024, i), 1709805700 - i);
  }
  Open();
  const std::string root = dest_;
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, root](RecordStore& store, const ImportJob& job,
                                         std::atomic<bool>& cancel, const ProgressCallback& p,
                                         const ByteCountCallback& b, const CheckingCallback& c) {
    bool removed = false;
    const ByteCountCallback removeDuringTheFourth = [&](uint64_t bytes) {
      if (!removed && bytes > 3 * 256 * 1024) {
        removed = true;
        // Moved away first, in one step: removing the tree in place races with the copies
        // still being written into it and can leave the folder standing.
        const std::string gone = root + ".gone";
        ASSERT_EQ(::rename(root.c_str(), gone.c_str()), 0);
        OstrelTest::RemoveTree(gone);
      }
      b(bytes);
    };
    return real(store, job, cancel, p, removeDuringTheFourth, c);
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, "ImportCopyFailedDetailDialog");
  EXPECT_TRUE(answers.All()[0].Text.contains(QStringLiteral("F21.NEF"))) << "the last file failed";
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  EXPECT_LT(Databases::Catalog().size(), 12u);
  EXPECT_TRUE(Window()->Controls().ImportButton->isEnabled());
  EXPECT_FALSE(Window()->Context()->ImportRunning());
}

// Delete after import with one source file on a read-only file system: the others go, that one
// stays, the job is not a success, the eject is skipped and the window stays open.
TEST_F(ImportClick, ADeleteThatFailsOnOneFileReportsItSkipsTheEjectAndKeepsTheWindow) {
  Put("DCIM/A.NEF", RandomBytes(40 * 1024, 1), 1709805603);
  Put("DCIM/B.JPG", RandomBytes(30 * 1024, 2), 1709805602);
  const std::string locked = card_ + "/LOCKED";
  OstrelTest::ScratchTmpfs readOnly(locked, 1024 * 1024);
  if (!readOnly.Ok()) GTEST_SKIP() << readOnly.Why();
  Put("LOCKED/C.NEF", RandomBytes(20 * 1024, 3), 1709805601);
  ASSERT_EQ(::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  Open([] {
    SetDeleteAfterCopy(true);
    SetEjectCard(true);
    SetCloseAfterTransfer(true);
  });
  int ejects = 0;
  bool ejectRan = true;
  Controller()->Seams.PostActions = [&](const PostImportRequest& request) {
    EXPECT_TRUE(request.DeleteCopied);
    EXPECT_TRUE(request.Eject);
    // The eject itself needs a removable disk; its decision is what is tested here.
    const PostImportSummary summary = RunPostImportActions(
        request, [&ejects](const std::string&, const std::string&) {
          ++ejects;
          return kEjected;
        });
    ejectRan = summary.EjectRan;
    return summary;
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());

  EXPECT_EQ(Names(answers), std::vector<QString>{"PostImportActionFailedDialog"});
  EXPECT_EQ(ejects, 0);
  EXPECT_FALSE(ejectRan);
  EXPECT_FALSE(Window()->Context()->Closing.load()) << "close-after-transfer waits for a clean finish";
  EXPECT_EQ(galleryClears_, 1);
  EXPECT_EQ(rescans_, 1);
  EXPECT_FALSE(PathExists(card_ + "/DCIM/A.NEF"));
  EXPECT_FALSE(PathExists(card_ + "/DCIM/B.JPG"));
  EXPECT_TRUE(PathExists(locked + "/C.NEF"));
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"A.NEF", "B.JPG", "C.NEF"}));
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  const auto stages = Databases::Stages(jobs[0].Id);
  EXPECT_EQ(stages.at(card_ + "/DCIM/A.NEF"), 5);
  EXPECT_EQ(stages.at(card_ + "/DCIM/B.JPG"), 5);
  EXPECT_EQ(stages.at(locked + "/C.NEF"), 3);
  // The summary tells the verdict: two deleted, one kept, no eject, and no success.
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryTitleProblems"));
  EXPECT_EQ(panel->Facts().Deleted, 2u);
  EXPECT_EQ(panel->Facts().NotDeleted, 1u);
  const QString after = panel->AfterText()->text();
  EXPECT_TRUE(after.contains(FormatString1(GetLocalizedString("SummaryDeletedFormat"), "2")));
  EXPECT_TRUE(after.contains(FormatString1(GetLocalizedString("SummaryDeleteKeptFormat"), "1")));
  EXPECT_TRUE(after.contains(GetLocalizedString("SummaryEjectNotRun"))) << after.toStdString();
  run_.reset();
}

TEST_F(ImportClick, DeleteAfterASuccessfulImportClearsTheGalleryAndMarksEveryFile) {
  PutThreePhotos();
  Open([] { SetDeleteAfterCopy(true); });
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty());
  EXPECT_EQ(galleryClears_, 1);
  EXPECT_EQ(rescans_, 1);
  EXPECT_EQ(ListNames(card_ + "/DCIM/100"), std::vector<std::string>{"CLIP.MP4"});
  EXPECT_EQ(ListNames(dest_), (std::vector<std::string>{"A.NEF", "B.JPG", "C.NEF"}));
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Success, 1);
  for (const auto& [source, stage] : Databases::Stages(jobs[0].Id)) EXPECT_EQ(stage, 5) << source;
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryTitleDone"));
  EXPECT_EQ(panel->AfterText()->text(),
            FormatString1(GetLocalizedString("SummaryDeletedFormat"), "3"));
  EXPECT_FALSE(panel->RecordsText()->isVisibleTo(panel));
}

TEST_F(ImportClick, CloseAfterTransferClosesTheWindowOnceTheJobIsComplete) {
  PutThreePhotos();
  Open([] { SetCloseAfterTransfer(true); });
  // What the journal says at the moment the window closes.
  std::vector<Databases::Job> atClose;
  struct CloseWatcher : QObject {
    std::function<void()> onClose;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Close && onClose) onClose();
      return QObject::eventFilter(o, e);
    }
  } watcher;
  watcher.onClose = [&] { atClose = Databases::Jobs(); };
  Window()->installEventFilter(&watcher);
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return Window()->Context()->Closing.load(); }));
  Window()->removeEventFilter(&watcher);
  ASSERT_EQ(atClose.size(), 1u);
  EXPECT_TRUE(atClose[0].Completed);
  EXPECT_EQ(atClose[0].Success, 1);
  EXPECT_EQ(rescans_, 0);
  EXPECT_TRUE(Names(answers).empty());
}

TEST_F(ImportClick, EscapeInTheProgressDialogCancelsTheImportAndKeepsTheDialogUntilTheRunEnds) {
  PutThreePhotos();
  Open();
  Gate gate;
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, waiter = gate.Waiter()](
                                RecordStore& store, const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& p, const ByteCountCallback& b,
                                const CheckingCallback& c) {
    waiter.wait();
    return real(store, job, cancel, p, b, c);
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ImportProgressDialog* progress = Controller()->ProgressDialog();
  ASSERT_NE(progress, nullptr);
  QTest::keyClick(progress, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(progress->isVisible()) << "the dialog stays while the run goes on";
  EXPECT_FALSE(progress->CancelButton()->isEnabled());
  EXPECT_TRUE(Window()->Context()->CancelRequested.IsSet());
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty()) << "a cancelled import shows no dialog";
  EXPECT_FALSE(Window()->Context()->CancelRequested.IsSet());
  EXPECT_TRUE(ListNames(dest_).empty());
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  EXPECT_EQ(rescans_, 1);
}

// The window closes while the run has not started copying: the run ends cancelled, the journal
// job is completed by the run, no dialog appears, the event loop kept turning meanwhile, and the
// window stays (its progress dialog showing the cancel) until the import has stopped.
TEST_F(ImportClick, ClosingTheWindowMidRunCancelsWithoutADialog) {
  PutThreePhotos();
  Open();
  Gate gate;
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, waiter = gate.Waiter()](
                                RecordStore& store, const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& p, const ByteCountCallback& b,
                                const CheckingCallback& c) {
    waiter.wait();
    return real(store, job, cancel, p, b, c);
  };
  DialogAnswers answers(AcceptAll);
  int keys = 0;
  QObject::connect(Window(), &MainWindow::keyPressed, Window(), [&keys](QKeyEvent*) { ++keys; });
  QTest::keyClick(Window(), Qt::Key_A);
  ClickImport();
  ASSERT_NE(Controller()->ProgressDialog(), nullptr);
  // Input to the window is held back while the dialog shows (it reached the window before the
  // click); its close is not.
  QTest::keyClick(Window(), Qt::Key_A);
  EXPECT_EQ(keys, 1);
  EXPECT_FALSE(Window()->close()) << "the window waits for the import";
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_TRUE(Window()->Context()->Closing.load());
  EXPECT_TRUE(Window()->Context()->CancelRequested.IsSet());
  ImportProgressDialog* progress = Controller()->ProgressDialog();
  ASSERT_NE(progress, nullptr) << "the progress dialog stays until the run has stopped";
  EXPECT_TRUE(WaitFor([&] { return !progress->CancelButton()->isEnabled(); }))
      << "the dialog shows the cancel";
  bool ticked = false;
  QTimer::singleShot(10, [&ticked] { ticked = true; });
  EXPECT_TRUE(WaitFor([&] { return ticked; })) << "the event loop is not held by the import";
  EXPECT_TRUE(Controller()->Busy());
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(WaitFor([&] { return !Window()->isVisible(); })) << "closed once stopped";
  EXPECT_TRUE(Names(answers).empty());
  EXPECT_FALSE(Window()->Context()->ImportRunning());
  EXPECT_EQ(rescans_, 0);
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  EXPECT_TRUE(ListNames(dest_).empty());
}

// The run has already succeeded when the window closes, before its result reached the window:
// the controller completes the job as a success, silently, with no post-import work.
TEST_F(ImportClick, ClosingTheWindowAfterASuccessfulRunCompletesTheJobSilently) {
  PutThreePhotos();
  Open([] { SetDeleteAfterCopy(true); });
  Gate gate;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, ran, waiter = gate.Waiter()](
                                RecordStore& store, const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& p, const ByteCountCallback& b,
                                const CheckingCallback& c) {
    ImportReport report = real(store, job, cancel, p, b, c);
    ran->store(true);
    waiter.wait();
    return report;
  };
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitFor([&] { return ran->load(); }, 60000));
  Window()->close();
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty());
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(WaitFor([] { return Databases::Jobs().at(0).Completed; }));
  EXPECT_EQ(Databases::Jobs().at(0).Success, 1);
  ExpectCopiesOf({"A.NEF", "B.JPG", "C.NEF"}, dest_);
  EXPECT_TRUE(PathExists(card_ + "/DCIM/100/A.NEF")) << "no post-import work after a close";
  EXPECT_EQ(galleryClears_, 0);
}

// The window (and its controller) is destroyed while the run still waits: the run, finishing
// later on the pool, completes its own journal job.
TEST_F(ImportClick, AWindowDestroyedMidRunLeavesNoJobOpen) {
  PutThreePhotos();
  Open();
  Gate gate;
  auto returned = std::make_shared<std::atomic<bool>>(false);
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, returned, waiter = gate.Waiter()](
                                RecordStore& store, const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& p, const ByteCountCallback& b,
                                const CheckingCallback& c) {
    waiter.wait();
    cancel.store(false);  // as if the run had got past its last check: it succeeds
    ImportReport report = real(store, job, cancel, p, b, c);
    returned->store(true);
    return report;
  };
  ClickImport();
  std::weak_ptr<RecordStore> store = Window()->Context()->Store;
  run_.reset();  // the application and its window go away
  EXPECT_FALSE(store.expired());
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return returned->load() && store.expired(); }, 60000));
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 1);
}

// With the window's own gallery and scan (no stand-ins): the scan fills the gallery, the
// select-all button selects every photo, Import takes exactly the gallery's selection, and the
// source is scanned again afterwards.
TEST(ImportWithTheGallery, TheGallerysSelectionIsWhatGetsImported) {
  OstrelTest::FreshProfile profile;
  OstrelTest::TempDir dir;
  const std::string card = dir / "card";
  const std::string dest = dir / "photos";
  OstrelTest::MakeDirs(dest);
  OstrelTest::WriteFile(card + "/DCIM/A.NEF", RandomBytes(64 * 1024, 1));
  OstrelTest::WriteFile(card + "/DCIM/B.JPG", RandomBytes(48 * 1024, 2));
  OstrelTest::WriteFile(card + "/DCIM/C.MP4", RandomBytes(16 * 1024, 3));  // filtered out
  // Sidecars are no tiles: A's travels with it, the filtered clip's stays behind.
  OstrelTest::WriteFile(card + "/DCIM/A.xmp", RandomBytes(900, 4));
  OstrelTest::WriteFile(card + "/DCIM/C.THM", RandomBytes(700, 5));
  SetSourcePaths({card});
  SetLastDeviceId(card);
  SetIncludeSubfolders(true);
  SetDestinationPaths({dest});
  SetImportDestinationPath(dest);
  OstrelTest::Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitFor([&] { return w->Context()->PhotoCount == 3; }, 30000));
  EXPECT_FALSE(w->Controls().ImportButton->isEnabled()) << "nothing selected yet";
  QTest::mouseClick(w->Controls().SelectAllButton, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return w->Controls().ImportButton->isEnabled(); }));
  DialogAnswers answers(AcceptAll);
  auto* controller = w->findChild<ImportController*>();
  ASSERT_NE(controller, nullptr);
  QTest::mouseClick(w->Controls().ImportButton, Qt::LeftButton);
  ASSERT_TRUE(controller->Busy());
  ASSERT_TRUE(WaitFor([&] { return !controller->Busy(); }, 60000));
  EXPECT_TRUE(Names(answers).empty());
  EXPECT_EQ(ListNames(dest), (std::vector<std::string>{"A.NEF", "A.xmp", "B.JPG"}));
  EXPECT_EQ(Databases::Jobs().size(), 1u);
  // The source is scanned again: the gallery holds the card's files (the clip hidden) again.
  EXPECT_TRUE(WaitFor([&] { return w->Context()->PhotoCount == 3; }, 30000));
}

// A RAW+JPEG pair with the shot's XMP and one XMP named after each member, imported under each
// pair option: the shot's XMP comes with whichever member is imported, a member's own XMP only
// with that member.
TEST(ImportWithTheGallery, EachPairOptionBringsTheShotsSidecarAndOnlyItsMembersOwn) {
  struct Case {
    int option;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"DSC_0001.JPG", "DSC_0001.JPG.xmp", "DSC_0001.NEF", "DSC_0001.NEF.xmp", "DSC_0001.XMP"}},
      {1, {"DSC_0001.NEF", "DSC_0001.NEF.xmp", "DSC_0001.XMP"}},
      {2, {"DSC_0001.JPG", "DSC_0001.JPG.xmp", "DSC_0001.XMP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    OstrelTest::FreshProfile profile;
    OstrelTest::TempDir dir;
    const std::string card = dir / "card";
    const std::string dest = dir / "photos";
    OstrelTest::MakeDirs(dest);
    OstrelTest::WriteFile(card + "/DCIM/DSC_0001.NEF", RandomBytes(64 * 1024, 1));
    OstrelTest::WriteFile(card + "/DCIM/DSC_0001.JPG", RandomBytes(48 * 1024, 2));
    OstrelTest::WriteFile(card + "/DCIM/DSC_0001.XMP", RandomBytes(900, 3));
    OstrelTest::WriteFile(card + "/DCIM/DSC_0001.NEF.xmp", RandomBytes(800, 4));
    OstrelTest::WriteFile(card + "/DCIM/DSC_0001.JPG.xmp", RandomBytes(700, 5));
    SetSourcePaths({card});
    SetLastDeviceId(card);
    SetIncludeSubfolders(true);
    SetDestinationPaths({dest});
    SetImportDestinationPath(dest);
    SetPairImport(c.option);
    OstrelTest::Running run;
    MainWindow* w = run.window;
    ASSERT_TRUE(WaitFor([&] { return w->Context()->PhotoCount == 2; }, 30000));
    QTest::mouseClick(w->Controls().SelectAllButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return w->Controls().ImportButton->isEnabled(); }));
    DialogAnswers answers(AcceptAll);
    auto* controller = w->findChild<ImportController*>();
    ASSERT_NE(controller, nullptr);
    QTest::mouseClick(w->Controls().ImportButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !controller->Busy(); }, 60000));
    EXPECT_EQ(ListNames(dest), c.want);
    // Each copy is its own source's bytes.
    for (const std::string& name : c.want) {
      EXPECT_EQ(Sha256OfFile(dest + "/" + name), Sha256OfFile(card + "/DCIM/" + name)) << name;
    }
  }
}

// After a real import and the rescan that follows it, the catalog marks what came in: those
// tiles carry the badge, are drawn darker and say where and when on hover; the rest do not.
TEST(ImportWithTheGallery, ImportedTilesLookImportedAfterTheRescan) {
  OstrelTest::FreshProfile profile;
  OstrelTest::TempDir dir;
  const std::string card = dir / "card";
  const std::string dest = dir / "photos";
  OstrelTest::MakeDirs(dest);
  OstrelTest::MakeDirs(card + "/DCIM");
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) {
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 230));
    image.setPixelColor(0, 0, QColor(name[0], 0, 0));  // each file its own bytes
    ASSERT_TRUE(image.save(QString::fromStdString(card + "/DCIM/" + name), "JPG", 95));
  }
  SetSourcePaths({card});
  SetLastDeviceId(card);
  SetIncludeSubfolders(true);
  SetDestinationPaths({dest});
  SetImportDestinationPath(dest);
  OstrelTest::Running run;
  MainWindow* w = run.window;
  w->resize(1200, 800);
  w->show();
  w->SelectViewMode(true);
  auto* g = w->findChild<Gallery*>(QStringLiteral("Gallery"));
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(WaitFor([&] { return w->Context()->PhotoCount == 3 && g->List().Count() == 3; }, 30000));
  const int a = g->List().IndexOf(card + "/DCIM/A.JPG");
  const int b = g->List().IndexOf(card + "/DCIM/B.JPG");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  g->SetSelected(a, true);
  g->SetSelected(b, true);
  DialogAnswers answers(AcceptAll);
  auto* controller = w->findChild<ImportController*>();
  QTest::mouseClick(w->Controls().ImportButton, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !controller->Busy(); }, 60000));
  ASSERT_EQ(ListNames(dest), (std::vector<std::string>{"A.JPG", "B.JPG"}));

  // The rescan brings the card back with the catalog's word on each file.
  GalleryModel* grid = g->GridModel();
  auto imported = [&](const char* name) {
    const int i = g->List().IndexOf(card + "/DCIM/" + name);
    return i >= 0 && g->List().Items[static_cast<size_t>(i)].AlreadyImported;
  };
  ASSERT_TRUE(WaitFor([&] { return g->List().Count() == 3 && imported("A.JPG") && imported("B.JPG"); }, 30000));
  EXPECT_FALSE(imported("C.JPG"));
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) {
    SCOPED_TRACE(name);
    const bool was = name[0] != 'C';
    const QModelIndex tile = grid->index(grid->RowOfItem(g->List().IndexOf(card + "/DCIM/" + name)));
    EXPECT_EQ(tile.data(ImportedBadgeRole).toString().isEmpty(), !was);
    const QString tip = tile.data(Qt::ToolTipRole).toString();
    EXPECT_EQ(tip.contains(QString::fromStdString(dest)), was) << tip.toStdString();
    EXPECT_EQ(tip.contains(today), was) << tip.toStdString();
  }
  // Drawn: the imported tiles' pictures are darker than the new one's, all from like pictures.
  auto* view = w->findChild<GalleryView*>(QStringLiteral("GridView"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    for (int row = 0; row < grid->rowCount(); ++row) {
      if (grid->index(row).data(TileImageRole).value<QImage>().isNull()) return false;
    }
    return true;
  }, 30000));
  QCoreApplication::processEvents();
  const QImage shot = view->viewport()->grab().toImage();
  auto brightness = [&](const char* name) {
    const QRect r = view->TileRect(grid->RowOfItem(g->List().IndexOf(card + "/DCIM/" + name)));
    return qGray(shot.pixel(r.center() + QPoint(0, 10)));
  };
  EXPECT_LT(brightness("A.JPG"), brightness("C.JPG") - 60);
  EXPECT_LT(brightness("B.JPG"), brightness("C.JPG") - 60);
}

// ---- what the window says after an import --------------------------------------------------

TEST_F(ImportClick, EveryImportEndsWithASummaryInTheWindowSuccessIncluded) {
  PutThreePhotos();
  Open([] { SetBackupEnabled(true); });
  DialogAnswers answers(AcceptAll);
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible()) << "nothing to tell before an import";
  std::vector<std::string> opened;
  panel->OpenFolder = [&](const std::string& folder) { opened.push_back(folder); };

  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty()) << "the summary is no dialog";
  ASSERT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isWindow());
  const ImportSummaryFacts& facts = panel->Facts();
  EXPECT_EQ(facts.Outcome, ImportOutcome::Success);
  EXPECT_EQ(facts.Files, 3u);
  EXPECT_EQ(facts.Copied, 3u);
  EXPECT_EQ(facts.CopiedBytes, 750u * 1024u);
  EXPECT_EQ(facts.BackupCopied, 3u);
  EXPECT_TRUE(facts.Left.empty());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryTitleDone"));
  EXPECT_TRUE(panel->FilesText()->text().startsWith(FormatString3(
      GetLocalizedString("SummaryFilesFormat"), "3", "3", FormatByteCount(750 * 1024))))
      << panel->FilesText()->text().toStdString();
  EXPECT_TRUE(panel->FoldersText()->text().contains(QString::fromStdString(dest_)));
  EXPECT_TRUE(panel->BackupText()->text().contains(QString::fromStdString(backup_)));
  EXPECT_FALSE(panel->LeftText()->isVisibleTo(panel));
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(panel->ReceiptText()->text().contains(
      QString::fromStdString("ostrel-cli jobs " + jobs[0].Id + " --manifest")));
  QTest::mouseClick(panel->OpenFolderButton(), Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{dest_}));

  // The same files again: every one is already in place, and the summary says so.
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(panel->Facts().AlreadyPresent, 3u);
  EXPECT_TRUE(panel->FilesText()->text().contains(
      FormatString1(GetLocalizedString("SummaryAlreadyPresentFormat"), "3")));
  QTest::mouseClick(panel->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
}

// The second import of the same files copies nothing: the run tells each comparison with the
// file already there, and the dialog says it is checking instead of "0 B/s".
TEST_F(ImportClick, FilesAlreadyPresentAreToldAsBeingChecked) {
  PutThreePhotos();
  Open();
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());

  Gate gate;
  auto checks = std::make_shared<std::atomic<int>>(0);
  auto real = Controller()->Seams.Run;
  Controller()->Seams.Run = [real, checks, waiter = gate.Waiter()](
                                RecordStore& store, const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& p, const ByteCountCallback& b,
                                const CheckingCallback& c) {
    // Held in a comparison until the dialog was seen to say so.
    c(true);
    waiter.wait();
    c(false);
    return real(store, job, cancel, p, b, [c, checks](bool now) {
      if (now) ++*checks;
      c(now);
    });
  };
  Controller()->Seams.BytePollMs = 10;
  ClickImport();
  ImportProgressDialog* progress = Controller()->ProgressDialog();
  ASSERT_NE(progress, nullptr);
  const bool said = WaitFor([&] { return progress->Checking(); }, 10000);
  EXPECT_TRUE(said);
  if (said) {
    EXPECT_EQ(progress->RateText()->text(), GetLocalizedString("ImportProgressChecking"));
  }
  gate.Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(checks->load(), 3) << "one comparison per file already present";
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->Facts().AlreadyPresent, 3u);
}

TEST_F(ImportClick, TheSummaryNamesWhatWasLeftAndWhy) {
  PutThreePhotos();
  Open([] {
    SetBackupEnabled(true);
    SetDeleteAfterCopy(true);
  });
  selection_ = Selection();
  ASSERT_EQ(::unlink((card_ + "/DCIM/100/B.JPG").c_str()), 0);  // gone after the scan
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryTitleProblems"));
  EXPECT_EQ(panel->Facts().Copied, 2u);
  ASSERT_EQ(panel->Facts().Left.size(), 1u);
  EXPECT_EQ(panel->Facts().Left[0].FileName, "B.JPG");
  EXPECT_TRUE(panel->LeftText()->text().contains(
      QStringLiteral("B.JPG — ") + GetLocalizedString("SummaryReasonMissing")))
      << panel->LeftText()->text().toStdString();
  // The backup pass only follows a complete import.
  EXPECT_EQ(panel->BackupText()->text(), GetLocalizedString("SummaryBackupNotMade"));
  // An incomplete import deletes nothing, and the summary says why.
  EXPECT_EQ(panel->AfterText()->text(), GetLocalizedString("SummaryDeleteNotRun"));
  EXPECT_TRUE(PathExists(card_ + "/DCIM/100/A.NEF"));
}

TEST_F(ImportClick, AllSelectedImportedBeforeIsSaidInsteadOfSilence) {
  PutThreePhotos();
  Open([] { SetExcludeDuplicates(true); });
  std::vector<OstrelPhotos::PhotoItem> items = Selection();
  for (auto& item : items) item.AlreadyImported = true;
  selection_ = items;
  DialogAnswers answers(AcceptAll);
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  auto* panel = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryNothingTitle"));
  EXPECT_EQ(panel->FilesText()->text(), GetLocalizedString("SummaryNothingMessage"));
  EXPECT_FALSE(panel->OpenFolderButton()->isVisibleTo(panel));
  EXPECT_TRUE(Databases::Jobs().empty());
  EXPECT_TRUE(Names(answers).empty());

  // One new file among them: that one is imported, no notice.
  panel->hide();
  items.front().AlreadyImported = false;
  selection_ = items;
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Names(answers).empty());
  EXPECT_EQ(panel->TitleText()->text(), GetLocalizedString("SummaryTitleDone"));
  EXPECT_EQ(panel->Facts().Files, 1u);
}

TEST(ImportSummaryText, LeftReasonsAndDurations) {
  using OstrelPhotos::CopyStatus;
  struct Case {
    CopyStatus Status;
    uint32_t Error;
    const char* Key;
  } cases[] = {
      {CopyStatus::Skipped, 2, "SummaryReasonMissing"},
      {CopyStatus::Skipped, 0, "SummaryReasonNotReached"},
      {CopyStatus::Failed, 23, "SummaryReasonMismatch"},
      {CopyStatus::Failed, 112, "SummaryReasonDiskFull"},
      {CopyStatus::Failed, 5, "SummaryReasonAccess"},
      {CopyStatus::Failed, 1235, "SummaryReasonNotReached"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeftReason({"X.NEF", false, c.Status, c.Error}), GetLocalizedString(c.Key)) << c.Key;
  }
  EXPECT_EQ(LeftReason({"X.NEF", false, CopyStatus::Failed, 31}),
            FormatString1(GetLocalizedString("SummaryReasonError"), "31"));
  EXPECT_EQ(FormatDuration(12400), FormatString1(GetLocalizedString("SummaryDurationSeconds"), "12"));
  EXPECT_EQ(FormatDuration(125000),
            FormatString3(GetLocalizedString("SummaryDurationMinutes"), "2", "5", ""));
}

// What followed the copies, from the session's verdict: each case's line and title.
TEST(ImportSummaryText, TheVerdictSaysWhatWasDeletedKeptOrEjectedAndWhy) {
  auto T = [](const char* key) { return GetLocalizedString(key); };
  const char* kDone = "SummaryTitleDone";
  const char* kProblems = "SummaryTitleProblems";
  auto F = [](const char* key, int n) {
    return FormatString1(GetLocalizedString(key), QString::number(n));
  };
  struct Case {
    const char* Name;
    PostImportWishes Wishes;
    std::function<void(SessionEnd&, ImportReport&)> Verdict;
    QString After;
    const char* Title;
  };
  const auto ran = [](uint32_t deleted, uint32_t kept) {
    return [deleted, kept](SessionEnd& end, ImportReport&) {
      end.PostRan = true;
      end.Post.DeleteRan = true;
      end.Post.Deletion.Deleted = deleted;
      end.Post.Deletion.NotDeleted = kept;
      end.PostFailed = kept > 0;
    };
  };
  const Case cases[] = {
      {"nothing asked", {}, [](SessionEnd&, ImportReport&) {}, QString(), kDone},
      {"deleted", {true, false, false}, ran(3, 0), F("SummaryDeletedFormat", 3), kDone},
      {"cleared", {false, true, false}, ran(5, 0), F("SummaryClearedFormat", 5), kDone},
      {"one kept", {true, false, false}, ran(2, 1),
       F("SummaryDeletedFormat", 2) + " " + F("SummaryDeleteKeptFormat", 1), kProblems},
      {"stopped", {true, false, false},
       [&](SessionEnd& end, ImportReport& report) {
         ran(1, 2)(end, report);
         end.PostFailed = false;
         end.Cancelled = true;
       },
       F("SummaryDeletedFormat", 1) + " " + F("SummaryDeleteStoppedFormat", 2), kProblems},
      {"not proven again", {true, false, true},
       [](SessionEnd& end, ImportReport&) { end.NotVerified = true; },
       T("SummaryDeleteNotVerified") + " " + T("SummaryEjectNotVerified"), kProblems},
      {"ejected", {true, false, true},
       [&](SessionEnd& end, ImportReport& report) {
         ran(4, 0)(end, report);
         end.Post.EjectRan = true;
         end.Post.Eject = kEjected;
       },
       F("SummaryDeletedFormat", 4) + " " + T("SummaryEjected"), kDone},
      {"eject failed", {false, false, true},
       [](SessionEnd& end, ImportReport&) {
         end.PostRan = true;
         end.Post.EjectRan = true;
         end.Post.Eject = kEjectFailed;
         end.PostFailed = true;
       },
       T("SummaryEjectFailed"), kProblems},
      {"not a removable disk", {false, false, true},
       [](SessionEnd& end, ImportReport&) {
         end.PostRan = true;
         end.Post.EjectRan = true;
         end.Post.Eject = kEjectNotApplicable;
       },
       T("SummaryEjectNotApplicable"), kDone},
      {"records lost", {}, [](SessionEnd& end, ImportReport& report) {
         report.CatalogRecordFailures = 1;
         end.JournalRowsLost = {"/card/A.NEF", "/card/B.NEF"};
       },
       QString(), kProblems},
  };
  for (const Case& c : cases) {
    ImportSummaryFacts facts;
    facts.Outcome = ImportOutcome::Success;
    ImportReport report;
    SessionEnd end;
    c.Verdict(end, report);
    AddSessionEnd(facts, c.Wishes, report, end);
    EXPECT_EQ(SummaryAfterLine(facts), c.After) << c.Name;
    EXPECT_EQ(SummaryTitle(facts), T(c.Title)) << c.Name;
    EXPECT_EQ(SummaryRecordsLine(facts).isEmpty(), facts.RecordsMissing == 0) << c.Name;
  }
  ImportSummaryFacts lost;
  ImportReport report;
  report.CatalogRecordFailures = 1;
  SessionEnd end;
  end.JournalRowsLost = {"/card/A.NEF", "/card/B.NEF"};
  AddSessionEnd(lost, {}, report, end);
  EXPECT_EQ(SummaryRecordsLine(lost), F("SummaryRecordsMissingFormat", 3));
}

// What a RAW+JPEG pair brings into a real import follows the pair option, and delete-after
// takes exactly what was copied: the member left out stays on the card.
TEST_F(ImportClick, ThePairOptionChoosesWhatIsCopiedAndDeleted) {
  using OstrelPhotos::PairImport;
  const struct {
    PairImport option;
    std::vector<std::string> copied, left;
  } cases[] = {
      {PairImport::Both, {"DSC_1.JPG", "DSC_1.NEF", "DSC_2.JPG"}, {}},
      {PairImport::RawOnly, {"DSC_1.NEF", "DSC_2.JPG"}, {"DSC_1.JPG"}},
      {PairImport::PictureOnly, {"DSC_1.JPG", "DSC_2.JPG"}, {"DSC_1.NEF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    TearDown();
    OstrelTest::RemoveTree(card_);
    OstrelTest::RemoveTree(dest_);
    OstrelTest::MakeDirs(dest_);
    Put("DCIM/DSC_1.NEF", RandomBytes(64 * 1024, 1), 1709805601);
    Put("DCIM/DSC_1.JPG", RandomBytes(32 * 1024, 2), 1709805601);
    Put("DCIM/DSC_2.JPG", RandomBytes(32 * 1024, 3), 1709805602);
    // What the gallery hands the Import button for both tiles selected under the option.
    GalleryList list;
    list.Replace(list.CollapsePairs(OstrelPhotos::ScanLocalFolder(card_, {}).Items), false);
    ASSERT_EQ(list.Count(), 2);
    list.SetRange(0, 1, true);
    selection_ = list.SelectedFiles(c.option);
    Open([] { SetDeleteAfterCopy(true); SetIncludeSubfolders(true); });
    DialogAnswers answers(AcceptAll);
    ClickImport();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ListNames(dest_), c.copied);
    EXPECT_EQ(ListNames(card_ + "/DCIM"), c.left);
  }
}
