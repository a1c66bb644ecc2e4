#pragma once
// The plan of an import's targets, made before anything is copied: for every file the folder
// under the destination and the name it will carry, the folders that will be created, how many
// files go into each, and the names that already hold other content.
//
// A RAW+JPEG pair (files of one source folder whose names differ only in the extension) is one
// group: it lands in one folder under one base name and takes one sequence number. When any of a
// group's names is taken, by a file of another size already there or by an earlier file of this
// import, the whole group moves on to the next free "_2", "_3", ... base together and is flagged
// as a clash; a file of the same size is left for the copy to compare (it may be this very photo,
// imported before).
//
// Every folder and file name here passes IsValidFolderName / IsValidFileName, and a target can
// never leave the destination: dates are numbers checked by the calendar, values from files are
// sanitized, and a name that is still unusable falls back to the original name (which the copy
// pass checks again). Reads the file system (what exists), writes nothing. All text is UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "naming/folder_naming.h"
#include "naming/local_clock.h"
#include "naming/rename_template.h"

namespace OstrelImport {

// One folder per capture date instead of one for the whole import.
struct DateFolderOptions {
  bool Enabled = false;
  bool YearFolder = false;       // "2024/2024-03-07" instead of "2024-03-07"
  NamingTemplate Folder;         // prefix, separators, DateFormat, suffix and number settings;
                                 // the middle token is always the date here
  std::string TrailingNumber;    // the series number this import uses ("" none)
};

struct FileNamingOptions {
  std::optional<RenameTemplate> Rename;  // nothing: every file keeps its name
  ExtensionCase Extension = ExtensionCase::AsIs;
  std::string Job;                 // the job code for {job}
  uint64_t StoredSequenceStart = 1;  // the first value of {seq:N:stored}
};

// One file as the plan sees it; Capture is already chosen (ChooseCaptureTime).
struct PlanFile {
  std::string SourcePath;
  std::string FileName;
  uint64_t Size = 0;
  LocalTime Capture;
  std::string Model;
};

struct PlannedTarget {
  std::string Folder;  // under the destination, levels joined by "/"; "" is the destination itself
  std::string Name;    // the name the copy will carry
  bool Clash = false;  // moved to another base because a name was taken
};

struct PlannedFolder {
  std::string Path;   // as PlannedTarget::Folder
  bool New = false;   // does not exist yet and will be created
  size_t Files = 0;   // how many of the plan's files go straight into it
};

struct ImportPlan {
  std::vector<PlannedTarget> Targets;  // one per file, in file order
  std::vector<PlannedFolder> Folders;  // every folder the files go into, parents first, sorted
  size_t Clashes = 0;                  // files flagged as clashes
  uint64_t StoredSequenceUsed = 0;     // how far {seq:N:stored} advanced (0 when not used)
};

// The date folder's name: prefix, left separator, the date in the template's format, right
// separator, suffix and (unless omitted) the number, as the folder naming dialog composes them;
// just the date when that is no usable folder name.
std::string DateFolderName(const NamingTemplate& tmpl, const LocalTime& capture,
                           const std::string& trailingNumber);

// destination is the folder the targets are under: the root itself with date folders, else the
// import's one folder (which may not exist yet).
ImportPlan BuildImportPlan(const std::string& destination, const std::vector<PlanFile>& files,
                           const DateFolderOptions& folders, const FileNamingOptions& naming);

// destination + "/" + target folder + "/" + name, without doubled separators.
std::string TargetPath(const std::string& destination, const PlannedTarget& target);

}  // namespace OstrelImport
