// Date folders and renamed files in the window: the naming dialog builds the templates
// ostrel-cli takes and names its example photo, the Import-to section shows the plan of a
// three-day selection before anything is copied, and a click imports into three date folders
// under the chosen names, asking for the job code first.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "import/import_targets.h"
#include "import/ui/import_plan_view.h"
#include "import/ui/import_summary.h"
#include "import/ui/job_code_dialog.h"
#include "naming/file_naming_settings.h"
#include "naming/rename_template.h"
#include "naming/ui/file_naming_panel.h"
#include "naming/ui/folder_naming_dialog.h"
#include "settings/settings_store.h"
#include "common/ui/localized_strings.h"
#include "tests/import/ui/import_window_fixture.h"
#include "tests/photos/photo_fixtures.h"

namespace {

using namespace OstrelImport;
using OstrelTest::DialogAnswers;
using OstrelTest::ImportWindowTest;
using OstrelTest::ListNames;
using OstrelTest::PathExists;
using OstrelTest::WaitFor;

// A TIFF structure (a raw file's shape) naming a model and its DateTimeOriginal.
std::string DatedTiff(const std::string& date, size_t padding) {
  OstrelPhotoTest::TiffBuilder t(false);
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, date + std::string(1, '\0'))});
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x0110, std::string("NIKON Z 6") + '\0'), t.Long(0x8769, exif)});
  t.SetFirstDirectory(ifd0);
  return t.bytes() + std::string(padding, 'p');
}

std::string DatedJpeg(const std::string& date, size_t size) {
  return OstrelPhotoTest::WithExif(OstrelPhotoTest::FakeJpeg(size, 'j'), DatedTiff(date, 0));
}

class FileNamingWindow : public ImportWindowTest {
 protected:
  // Three days of shooting; the first day a RAW+JPEG pair. The file times all say 2024-03-01,
  // so only the capture dates can spread them over three folders.
  void PutThreeDays() {
    Put("DCIM/100/DSC_0101.NEF", DatedTiff("2024:03:07 10:00:00", 3000), 1709290800);
    Put("DCIM/100/DSC_0101.JPG", DatedJpeg("2024:03:07 10:00:00", 500), 1709290800);
    Put("DCIM/100/DSC_0102.JPG", DatedJpeg("2024:03:08 08:00:00", 600), 1709290800);
    Put("DCIM/100/DSC_0103.JPG", DatedJpeg("2024:03:09 23:59:59", 700), 1709290800);
  }
  // Folders named by the bare date, YYYY-MM-DD, and the subfolder option on.
  static void DateFolderSettings() {
    SetCreateSubfolder(true);
    SetFolderNamingPrefixCustom(false);
    SetFolderNamingSuffixCustom(false);
    SetFolderNamingDateFormat(1);
    SetFolderNamingOmitTrailingNumber(true);
    FileNamingSettings naming;
    naming.DateFolders = true;
    SaveFileNamingSettings(naming);
  }
};

// Every control a Tab reaches can be told apart by a screen reader.
void ExpectEveryTabStopNamed(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w->isHidden()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
        << "unnamed " << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

TEST_F(FileNamingWindow, TheDialogBuildsTheCliTemplateAndNamesTheFocusedPhoto) {
  Put("DCIM/100/DSC_0042.JPG", DatedJpeg("2024:03:07 10:11:12", 500));
  const std::string path = card_ + "/DCIM/100/DSC_0042.JPG";
  OstrelPhotos::CopyItem example{path, "DSC_0042.JPG", OstrelTest::ReadFile(path).size(), 0};
  ApplyLanguage();
  FolderNamingDialog dialog(nullptr, example);
  FileNamingPanel* panel = dialog.NamingPanel;
  ASSERT_TRUE(WaitFor([&] { return dialog.ExampleRead(); }, 10000));

  // The date folder of the photo's own capture day, under its year.
  dialog.DateFoldersCheckBox->setChecked(true);
  dialog.YearFolderCheckBox->setChecked(true);
  dialog.DateFormatCombo->setCurrentIndex(1);
  EXPECT_FALSE(dialog.MiddleTokenCombo->isEnabled()) << "a date folder is named by its date";
  EXPECT_EQ(dialog.PreviewText(), QStringLiteral("2024/2024-03-07"));

  // The template from the token buttons; changing the sequence's kind rewrites its token.
  panel->RenameFilesCheckBox->setChecked(true);
  panel->RenameTemplateTextBox->clear();
  panel->RenameDateFormatCombo->setCurrentIndex(2);
  QTest::mouseClick(panel->TokenDateButton, Qt::LeftButton);
  panel->RenameTemplateTextBox->insert(QStringLiteral("_"));
  panel->SequenceDigitsBox->setValue(3);
  QTest::mouseClick(panel->TokenSequenceButton, Qt::LeftButton);
  panel->SequenceKindCombo->setCurrentIndex(1);
  panel->ExtensionCaseCombo->setCurrentIndex(1);
  EXPECT_EQ(panel->TemplateText(), "{date:YYYYMMDD}_{seq:3:day}");
  EXPECT_TRUE(ParseRenameTemplate(panel->TemplateText()).has_value());
  EXPECT_TRUE(panel->ExampleText().contains(QStringLiteral("DSC_0042.JPG")));
  EXPECT_TRUE(panel->ExampleText().contains(QStringLiteral("2024/2024-03-07/20240307_001.jpg")))
      << panel->ExampleText().toStdString();

  // A template no file can be named by cannot be saved.
  panel->RenameTemplateTextBox->setText(QStringLiteral("{date:YYYYMMDD}_{seq:3:day}_{bad"));
  EXPECT_FALSE(dialog.SaveButton->isEnabled());
  EXPECT_FALSE(panel->RenameProblemText->isHidden());
  panel->RenameTemplateTextBox->setText(QStringLiteral("{date:YYYYMMDD}_{seq:3:day}"));
  EXPECT_TRUE(dialog.SaveButton->isEnabled());

  ExpectEveryTabStopNamed(&dialog);
  // Tab goes down the layout: the folder options, then the renaming, then the buttons.
  std::vector<QWidget*> expected = {dialog.IncrementTrailingNumberCheckBox, dialog.DateFoldersCheckBox,
                                    dialog.YearFolderCheckBox};
  for (QWidget* w : panel->TabOrder()) expected.push_back(w);
  expected.push_back(dialog.SaveButton);
  // A spin box is reached through its own text field.
  const auto is = [](QWidget* reached, QWidget* want) {
    return reached == want || reached->parentWidget() == want;
  };
  QWidget* at = expected.front();
  for (size_t i = 1; i < expected.size(); ++i) {
    do {
      at = at->nextInFocusChain();
    } while (!is(at, expected[i]) && !(at->focusPolicy() & Qt::TabFocus) && at != expected.front());
    EXPECT_TRUE(is(at, expected[i])) << "Tab step " << i << " reached " << at->objectName().toStdString()
                                     << " in " << (at->parentWidget() ? at->parentWidget()->objectName().toStdString() : "");
    if (!is(at, expected[i])) at = expected[i];
    if (qobject_cast<QSpinBox*>(at)) at = at->findChild<QLineEdit*>();  // Tab goes on from its field
  }

  QTest::mouseClick(dialog.SaveButton, Qt::LeftButton);
  const FileNamingSettings saved = LoadFileNamingSettings();
  EXPECT_TRUE(saved.DateFolders);
  EXPECT_TRUE(saved.YearFolder);
  EXPECT_EQ(saved.Template, "{date:YYYYMMDD}_{seq:3:day}");
  EXPECT_EQ(saved.Extension, ExtensionCase::Lower);
}

TEST_F(FileNamingWindow, TheImportToSectionShowsTheThreeDayPlanAndTheTakenName) {
  PutThreeDays();
  DateFolderSettings();
  // Another photo already holds 2024-03-08/DSC_0102.JPG; the 9th's folder does not exist yet.
  OstrelTest::WriteFile(dest_ + "/2024-03-08/DSC_0102.JPG", "someone else's photo");
  source_ = card_;
  ImportPlanInputs inputs;
  inputs.Choices.SourcePath = card_;
  inputs.Choices.DestinationRoot = dest_;
  inputs.Choices.CreateSubfolder = true;
  inputs.Choices.Targets = StoredTargetChoices();
  inputs.Selected = Selection();
  ApplyLanguage();
  ImportPlanView view(std::make_shared<WindowContext>(), nullptr);
  bool shown = false;
  QObject::connect(&view, &ImportPlanView::PlanShown, [&] { shown = true; });
  view.RefreshNow(std::move(inputs));
  EXPECT_TRUE(view.Busy()) << "the files are read on a worker, not in the call";
  ASSERT_TRUE(WaitFor([&] { return shown; }, 10000));

  const SessionPlan& plan = view.Shown();
  ASSERT_EQ(plan.Refusal, PlanRefusal::None);
  std::vector<std::tuple<std::string, bool, size_t>> folders;
  for (const auto& f : plan.Targets.Folders) folders.emplace_back(f.Path, f.New, f.Files);
  const std::vector<std::tuple<std::string, bool, size_t>> want = {
      {"2024-03-07", true, 2}, {"2024-03-08", false, 1}, {"2024-03-09", true, 1}};
  EXPECT_EQ(folders, want);
  const QString lines = view.FoldersText()->text();
  const QString mark = GetLocalizedString("PlanNewFolder");
  for (const QString& line : lines.split(QLatin1Char('\n'))) {
    EXPECT_EQ(line.contains(mark), !line.startsWith(QStringLiteral("2024-03-08"))) << line.toStdString();
  }
  EXPECT_TRUE(view.ClashText()->text().contains(QStringLiteral("DSC_0102.JPG → DSC_0102_2.JPG")))
      << view.ClashText()->text().toStdString();
  EXPECT_FALSE(view.isHidden());
  EXPECT_FALSE(PathExists(dest_ + "/2024-03-07")) << "nothing is made before the import";
}

TEST_F(FileNamingWindow, AClickImportsIntoThreeDateFoldersUnderTheJobsNames) {
  PutThreeDays();
  // The name the 8th's photo would get is taken by other content.
  OstrelTest::WriteFile(dest_ + "/2024-03-08/20240308_WED_002.jpg", "another photo");
  Open([] {
    DateFolderSettings();
    FileNamingSettings naming = LoadFileNamingSettings();
    naming.Template = "{date:YYYYMMDD}_{job}_{seq:3}";
    naming.Extension = ExtensionCase::Lower;
    naming.JobCode = "OLD";
    SaveFileNamingSettings(naming);
  });
  QString offered;
  DialogAnswers answers([&](QDialog* dialog) {
    if (auto* job = qobject_cast<JobCodeDialog*>(dialog)) {
      offered = job->CodeTextBox->text();
      job->CodeTextBox->setText(QStringLiteral("WED"));
    }
    return true;
  });
  ClickImport();
  ASSERT_TRUE(WaitIdle());

  EXPECT_EQ(offered, QStringLiteral("OLD")) << "the remembered code is offered";
  EXPECT_EQ(LoadFileNamingSettings().JobCode, "WED");
  EXPECT_EQ(ListNames(dest_ + "/2024-03-07"),
            (std::vector<std::string>{"20240307_WED_001.jpg", "20240307_WED_001.nef"}));
  EXPECT_EQ(ListNames(dest_ + "/2024-03-08"),
            (std::vector<std::string>{"20240308_WED_002.jpg", "20240308_WED_002_2.jpg"}));
  EXPECT_EQ(ListNames(dest_ + "/2024-03-09"), (std::vector<std::string>{"20240309_WED_003.jpg"}));
  EXPECT_EQ(OstrelTest::ReadFile(dest_ + "/2024-03-08/20240308_WED_002.jpg"), "another photo");

  auto* summary = Window()->findChild<ImportSummaryPanel*>();
  ASSERT_NE(summary, nullptr);
  ASSERT_EQ(summary->Facts().Renamed.size(), 1u);
  EXPECT_EQ(summary->Facts().Renamed[0].DestinationPath, dest_ + "/2024-03-08/20240308_WED_002_2.jpg");
  EXPECT_TRUE(summary->RenamedText()->text().contains(QStringLiteral("DSC_0102.JPG → 20240308_WED_002_2.jpg")))
      << summary->RenamedText()->text().toStdString();
}

TEST_F(FileNamingWindow, CancellingTheJobCodeImportsNothing) {
  PutThreeDays();
  Open([] {
    FileNamingSettings naming;
    naming.Template = "{job}_{name}";
    SaveFileNamingSettings(naming);
  });
  DialogAnswers answers([](QDialog*) { return false; });
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(ListNames(dest_).empty());
  EXPECT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(LoadFileNamingSettings().JobCode, "");
}

}  // namespace
