/*
 * Turns stored naming settings and the selected items into a folder and name for each copy.
 * StoredTargetChoices gathers the choices, PlanTargets builds the plan from them, and ApplyPlan
 * writes it back into the items. Only position links an item to its target, so the item list must
 * keep its order between the last two calls.
 */
#include "import/import_targets.h"

#include "naming/capture_date.h"
#include "naming/file_naming_settings.h"
#include "photos/capture_time.h"

namespace OstrelImport {

std::vector<PlanFile> ReadPlanFiles(const std::vector<OstrelPhotos::CopyItem>& items,
                                    const std::atomic<bool>* cancel) {
  std::vector<PlanFile> files;
  files.reserve(items.size());
  for (const OstrelPhotos::CopyItem& item : items) {
    PlanFile file;
    file.SourcePath = item.SourcePath;
    file.FileName = item.FileName;
    file.Size = item.Size;
    std::optional<LocalTime> own;
    // A skipped file still gets an entry, with no own date and no model, so a cancel never
    // shortens the list or shifts later positions.
    if (!OstrelPhotos::IsPortableItemPath(item.SourcePath) && !(cancel && cancel->load())) {
      const OstrelPhotos::CaptureFacts facts = OstrelPhotos::ReadCaptureFacts(item.SourcePath);
      // The video time is consulted only when the EXIF date is empty.
      if (!facts.ExifDateTime.empty()) own = ParseExifDateTime(facts.ExifDateTime);
      else if (facts.VideoCreationUnix) own = LocalTimeFromUnixSeconds(*facts.VideoCreationUnix);
      file.Model = facts.Model;
    }
    file.Capture = ChooseCaptureTime(own, LocalTimeFromFileTicks(item.ModifiedTime));
    files.push_back(std::move(file));
  }
  return files;
}

ImportPlan PlanTargets(const std::string& destination, const std::vector<OstrelPhotos::CopyItem>& items,
                       const TargetChoices& choices, const std::atomic<bool>* cancel) {
  // Dates and models are read from the files only when a folder or a name needs them.
  std::vector<PlanFile> files;
  if (choices.Active()) {
    files = ReadPlanFiles(items, cancel);
  } else {
    for (const OstrelPhotos::CopyItem& item : items) files.push_back(PlanFile{item.SourcePath, item.FileName, item.Size, {}, {}});
  }
  return BuildImportPlan(destination, files, choices.Folders, choices.Naming);
}

void ApplyPlan(const ImportPlan& plan, std::vector<OstrelPhotos::CopyItem>& items) {
  // Items beyond the end of a shorter plan keep the targets they had.
  for (size_t i = 0; i < items.size() && i < plan.Targets.size(); ++i) {
    items[i].TargetFolder = plan.Targets[i].Folder;
    // An empty TargetName means the name is unchanged. The comparison is case-sensitive: for
    // A.JPG, a planned A.jpg is stored, a planned A.JPG is not.
    items[i].TargetName = plan.Targets[i].Name == items[i].FileName ? std::string() : plan.Targets[i].Name;
  }
}

TargetChoices StoredTargetChoices() {
  TargetChoices choices;
  const FileNamingSettings stored = LoadFileNamingSettings();
  choices.Folders.Enabled = stored.DateFolders;
  choices.Folders.YearFolder = stored.YearFolder;
  choices.Folders.Folder = LoadNamingTemplate();
  // Needs the folder template assigned just above.
  choices.Folders.TrailingNumber =
      ResolveTrailingNumber(choices.Folders.Folder, LoadNamingSeries(), CurrentLocalTime());
  // An empty template leaves Rename unset, so renaming alone does not make Active() true.
  if (!stored.Template.empty()) choices.Naming.Rename = ParseRenameTemplate(stored.Template);
  choices.Naming.Extension = stored.Extension;
  choices.Naming.Job = stored.JobCode;
  choices.Naming.StoredSequenceStart = stored.NextSequence;
  return choices;
}

}  // namespace OstrelImport
