#pragma once
// Per-file targets for an import: reads each file's capture date and camera model, builds the
// naming plan (date folders, renamed files, clashes) and writes it into the job's items, so the
// copy pass puts every copy where the plan said. Used by the window and ostrel-cli alike, before
// anything is copied; blocking (it reads the head of each file), touches no user interface.
#include <atomic>
#include <string>
#include <vector>

#include "import/copy_item.h"
#include "naming/import_plan.h"

namespace OstrelImport {

struct TargetChoices {
  DateFolderOptions Folders;
  FileNamingOptions Naming;
  bool Active() const { return Folders.Enabled || Naming.Rename.has_value() || Naming.Extension != ExtensionCase::AsIs; }
};

// What the plan is made from: each item's capture time (the file's EXIF date or a video's
// creation time, else its file time, else now) and model. A device file is dated by its file
// time: reading it would mean fetching it from the device before the import.
std::vector<PlanFile> ReadPlanFiles(const std::vector<OstrelPhotos::CopyItem>& items,
                                    const std::atomic<bool>* cancel = nullptr);

// BuildImportPlan over ReadPlanFiles.
ImportPlan PlanTargets(const std::string& destination, const std::vector<OstrelPhotos::CopyItem>& items,
                       const TargetChoices& choices, const std::atomic<bool>* cancel = nullptr);

// Sets each item's TargetFolder and TargetName from the plan (index-aligned).
void ApplyPlan(const ImportPlan& plan, std::vector<OstrelPhotos::CopyItem>& items);

// The choices stored in the settings, with the folder template and series number of this import
// (the folder naming template as BuildImportFolderName resolves it now).
TargetChoices StoredTargetChoices();

}  // namespace OstrelImport
