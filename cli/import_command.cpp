// ostrel-cli import SOURCE DESTINATION [--folder-name NAME | --subfolder | --date-folders [FORMAT]]
//                  [--year-folders] [--rename TEMPLATE] [--job CODE] [--extension-case lower|upper]
//                  [--dry-run] [--backup DIR] [--kinds raw,jpeg,video] [--no-subfolders]
//                  [--exclude-imported] [--delete-after | --clear-card] [--eject] [--json]
//
// --dry-run plans the same targets the run would use and prints each source with its target
// path, copying and recording nothing.
// Scans SOURCE, keeps the chosen kinds (and, with --exclude-imported, what the catalog does not
// confirm as imported), and runs the import engine. Results go to standard output, progress and
// diagnostics to standard error. SIGINT and SIGTERM set the engine's cancel flag.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "import/import_choices.h"
#include "import/import_service.h"
#include "import/import_session.h"
#include "import/post_import_actions.h"
#include "naming/file_naming_settings.h"
#include "naming/folder_naming.h"
#include "naming/rename_template.h"
#include "naming/import_target.h"
#include "platform/app_data.h"
#include "import/already_imported.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "sources/local_scan.h"
#include "sources/portable_device.h"

namespace OstrelCli {
namespace {

using OstrelImport::ImportOutcome;
using OstrelImport::ImportReport;
using OstrelPhotos::CopyItem;
using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

// What the command line asked for. ParseArguments fills it, partly through the handlers in
// OptionTable, and RunImport reads it. The defaults are what a run does when an option is absent.
// After a successful parse Source, Destination and BackupRoot no longer depend on the working
// folder, except for a device path or when the working folder could not be read.
struct ImportOptions {
  std::string Source;
  std::string Destination;
  std::string FolderName;
  bool Subfolder = false;  // named by the stored template, as the window names it
  // Empty means that no backup is wanted; RunImport derives BackupWanted from this.
  std::string BackupRoot;
  bool Raw = true;  // the window's default filters: raw and JPEG
  bool Jpeg = true;
  bool Video = false;
  bool IncludeSubfolders = true;
  bool ExcludeImported = false;
  bool DeleteAfter = false;  // delete the copied files from the source
  bool ClearCard = false;    // delete every importable file on the source
  bool Eject = false;
  bool Json = false;
  // Per-file targets.
  bool DateFolders = false;
  int32_t DateFormat = 1;  // YYYY-MM-DD
  bool YearFolders = false;
  std::string Rename;      // template text; empty keeps the names
  // Tells --job "" apart from no --job at all: an empty code that was given replaces the stored
  // one, an absent option leaves the stored one in use.
  bool JobGiven = false;
  std::string Job;
  OstrelImport::ExtensionCase Extension = OstrelImport::ExtensionCase::AsIs;
  bool DryRun = false;
};

// ---- Option table -------------------------------------------------------------------------
// One row per option. A handler returns an error text, or empty when the option was accepted.
struct OptionRow {
  // Compared with the whole argument, so a value must be an argument of its own: "--backup DIR"
  // matches, "--backup=DIR" is an unknown option.
  const char* Name;
  // When true, the next argument is taken as the value whatever it looks like, even if it starts
  // with "--".
  bool TakesValue;
  // Receives an empty text as its second argument when the option takes no value.
  std::function<std::string(ImportOptions&, const std::string&)> Apply;
};

// Splits the list at its commas. For "raw,video" (9 characters) the first comma is at 3, giving
// "raw", and start becomes 4; no further comma is found, so the second part runs to 9 and gives
// "video"; start becomes 10 and the loop ends.
std::string ParseKinds(ImportOptions& o, const std::string& list) {
  // The list replaces the default kinds rather than adding to them, so "--kinds video" leaves out
  // raw and JPEG, and a repeated --kinds replaces the one before it.
  o.Raw = o.Jpeg = o.Video = false;
  size_t start = 0;
  // The comparison includes the end of the text, so that an empty list or a trailing comma yields
  // an empty kind and is refused. With "raw," start becomes 4, which equals the size, and the part
  // read there is "".
  while (start <= list.size()) {
    // When no comma is left, find returns npos, the largest size_t, and min turns it into the end
    // of the list.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string kind = list.substr(start, comma - start);
    if (kind == "raw") o.Raw = true;
    else if (kind == "jpeg" || kind == "photo") o.Jpeg = true;  // JPEG and HEIF pictures: one kind
    else if (kind == "video") o.Video = true;
    else return "unknown kind '" + JsonSafeText(kind) + "' in --kinds (use raw, jpeg (or photo), video)";
    start = comma + 1;
  }
  return {};
}

// Built at the first call and shared by later ones. --date-folders has no row, because its value
// is optional and a row can only say that a value is always or never taken; ParseArguments handles
// it before it looks here.
const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> table = {
      {"--folder-name", true,
       [](ImportOptions& o, const std::string& v) -> std::string {
         // The name becomes one folder level under DESTINATION and must not lead anywhere else.
         if (!OstrelImport::IsValidFolderName(v)) return "'" + JsonSafeText(v) + "' is not a usable folder name";
         o.FolderName = v;
         return {};
       }},
      {"--subfolder", false,
       [](ImportOptions& o, const std::string&) { o.Subfolder = true; return std::string(); }},
      {"--backup", true,
       [](ImportOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--backup needs a folder";
         o.BackupRoot = v;
         return {};
       }},
      {"--kinds", true, ParseKinds},
      {"--no-subfolders", false,
       [](ImportOptions& o, const std::string&) { o.IncludeSubfolders = false; return std::string(); }},
      {"--exclude-imported", false,
       [](ImportOptions& o, const std::string&) { o.ExcludeImported = true; return std::string(); }},
      {"--delete-after", false,
       [](ImportOptions& o, const std::string&) { o.DeleteAfter = true; return std::string(); }},
      {"--clear-card", false,
       [](ImportOptions& o, const std::string&) { o.ClearCard = true; return std::string(); }},
      {"--eject", false, [](ImportOptions& o, const std::string&) { o.Eject = true; return std::string(); }},
      {"--json", false, [](ImportOptions& o, const std::string&) { o.Json = true; return std::string(); }},
      {"--year-folders", false,
       [](ImportOptions& o, const std::string&) { o.YearFolders = true; return std::string(); }},
      {"--rename", true,
       [](ImportOptions& o, const std::string& v) -> std::string {
         std::string problem;
         // The template is parsed here only to refuse a bad one before any work starts. The text
         // is kept, and RunImport parses it again when it fills the import choices.
         if (!OstrelImport::ParseRenameTemplate(v, &problem)) return "--rename: " + JsonSafeText(problem);
         o.Rename = v;
         return {};
       }},
      {"--job", true,
       [](ImportOptions& o, const std::string& v) -> std::string {
         o.JobGiven = true;
         o.Job = v;
         return {};
       }},
      {"--extension-case", true,
       [](ImportOptions& o, const std::string& v) -> std::string {
         if (v == "lower") o.Extension = OstrelImport::ExtensionCase::Lower;
         else if (v == "upper") o.Extension = OstrelImport::ExtensionCase::Upper;
         else if (v == "keep") o.Extension = OstrelImport::ExtensionCase::AsIs;
         else return "--extension-case is lower, upper or keep";
         return {};
       }},
      {"--dry-run", false, [](ImportOptions& o, const std::string&) { o.DryRun = true; return std::string(); }},
  };
  return table;
}

// The path from the working folder, "." and ".." parts folded by their text (a device path is
// kept as it is).
std::string AbsolutePath(const std::string& path) {
  if (OstrelImport::IsPortableDirPath(path)) return path;
  // Folding goes by text alone and does not look at the disk, so a symbolic link followed by ".."
  // is folded away as if it were a plain folder.
  std::filesystem::path full(path);
  if (!full.is_absolute()) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // Without a readable working folder the path is used as it was typed; the error_code form of
    // current_path keeps this from throwing.
    if (error) return path;
    full = here / full;
  }
  // The normal form keeps a trailing slash, which the loop below removes so that "photos" and
  // "photos/" give one text; the size test keeps the root "/" whole. From /home/u,
  // "../card/./DCIM/" becomes "/home/card/DCIM/" and then "/home/card/DCIM".
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Returns an error text, or empty when the arguments were understood.
std::string ParseArguments(const Args& args, ImportOptions& options) {
  // Options and the two paths may come in any order, so paths are collected here and counted after
  // the loop. The rules about combined options wait until then as well, when every option has been
  // seen.
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with position 0 is a prefix test. An argument with a single dash counts as a path,
    // while a bare "--" goes on to the table and is refused as unknown. A relative path that
    // starts with "--" can be given as "./--name".
    if (arg.size() < 2 || arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--date-folders") {
      // Its format is optional: the next argument is taken only when it names a date format.
      options.DateFolders = true;
      // An argument that starts with "--" is the next option, so the default format stays in
      // force.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
        const int32_t format = OstrelImport::DateFormatFromPattern(args[i + 1]);
        // A negative result means that the text names no known format; the argument is then left
        // for the next round, normally as SOURCE.
        if (format >= 0) {
          options.DateFormat = format;
          // Steps over the format, which would otherwise be collected as a path.
          ++i;
        } else if (args[i + 1].size() >= 4 && args[i + 1].find_first_not_of("YMD_-") == std::string::npos) {
          // A text of four or more characters made only of Y, M, D, "_" and "-" is taken for a
          // mistyped format and refused, not used as SOURCE. "DCIM" contains C and I, so it stays
          // a path; a folder named "MMDD" passes this test when written "./MMDD".
          return "unknown date format '" + JsonSafeText(args[i + 1]) + "' for --date-folders";
        }
      }
      continue;
    }
    const auto& table = OptionTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const OptionRow& r) { return arg == r.Name; });
    if (row == table.end()) return "unknown option '" + JsonSafeText(arg) + "' for import";
    std::string value;
    if (row->TakesValue) {
      if (i + 1 >= args.size()) return std::string(row->Name) + " needs a value";
      // Moves the index past the value, so that the loop does not read it again as an option or a
      // path.
      value = args[++i];
    }
    // The first error ends the parse. The options may be half filled by then, which does no harm
    // because RunImport returns without using them.
    if (std::string error = row->Apply(options, value); !error.empty()) return error;
  }
  if (positional.size() != 2) return "import needs SOURCE and DESTINATION";
  if (options.Subfolder && !options.FolderName.empty()) return "use either --folder-name or --subfolder";
  if (options.DateFolders && (options.Subfolder || !options.FolderName.empty())) {
    return "--date-folders cannot be used with --folder-name or --subfolder";
  }
  if (options.YearFolders && !options.DateFolders) return "--year-folders needs --date-folders";
  // Must come before AbsolutePath, which would turn an empty text into the working folder; an
  // unset shell variable could then import from or into the wrong place.
  if (positional[0].empty() || positional[1].empty()) return "SOURCE and DESTINATION must not be empty";
  // The catalog and the journal keep paths for later runs, from any working folder.
  options.Source = AbsolutePath(positional[0]);
  options.Destination = AbsolutePath(positional[1]);
  if (!options.BackupRoot.empty()) options.BackupRoot = AbsolutePath(options.BackupRoot);
  if (options.DeleteAfter && options.ClearCard) return "--delete-after and --clear-card cannot be used together";
  // AbsolutePath leaves a device path as it was, so the test still recognises it after the
  // conversion above.
  if (OstrelImport::IsPortableDirPath(options.Source)) {
    // Deleting, clearing and ejecting work on files and volumes, which a portable device has not.
    for (const std::string& arg : args) {
      // The arguments are searched again, instead of testing the three flags, so that the message
      // can name the option that was given.
      if (arg == "--delete-after" || arg == "--clear-card" || arg == "--eject") {
        return arg + " cannot be used with a portable device as SOURCE";
      }
    }
  }
  return {};
}

// ---- Cancellation -------------------------------------------------------------------------
std::atomic<bool> g_cancel{false};
// An atomic that used a lock could make the handler wait for a lock held by the very code it
// interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

// Does nothing but a lock-free store, which is allowed in a signal handler; the messages are
// printed later, where the flag is polled. A second signal stores the same value again and does
// not force an exit.
extern "C" void OnCancelSignal(int) { g_cancel.store(true); }

// Ctrl-C and SIGTERM only raise the engine's cancel flag; the run finishes the current file
// cleanly (no partial file stays) and ends Cancelled.
class CancelSignals {
 public:
  // Installs the handler for the lifetime of the object and keeps the previous actions, so
  // RunImport restores them on each of its return paths.
  CancelSignals() {
    // Zeroed, so sa_flags is 0 and SA_RESTART is not set: a blocking system call that a signal
    // interrupts may return EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~CancelSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  // A copy would put the old actions back a second time, at the wrong moment.
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// ---- Progress line ------------------------------------------------------------------------
std::string HumanBytes(double bytes) {
  // Steps of 1024. 500 is shown as "500 B" and 1536 as "1.5 KiB".
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // The limit of 4 is the index of the last unit, so larger amounts stay in TiB: 5 PiB is shown as
  // "5120.0 TiB".
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// Drawn on standard error only when it is a terminal; one line, redrawn per file.
class ProgressLine {
 public:
  // Keeps a reference to the items, not a copy, so the list must outlive this object and stay
  // unchanged. It must not be empty when Update draws, because Update takes a remainder by its
  // size.
  ProgressLine(const std::vector<CopyItem>& items) : items_(items), enabled_(::isatty(2) == 1) {}
  void Update(uint32_t done, uint32_t total, const std::string& name) {
    // With done at 0 the subtraction below would wrap round to the largest uint32_t.
    if (!enabled_ || done == 0) return;
    // done counts from 1. A count that runs past the list starts again at its first item: with 3
    // items, 3 gives index 2 and 4 gives index 0.
    const size_t index = (done - 1) % items_.size();
    // Adds the size of one item per call, so the total is right only if Update is called once for
    // each value of done. It uses the listed size and does not know whether the copy succeeded.
    bytes_ += items_[index].Size;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The average since this object was made, not the current speed; it is left blank while no
    // time has passed, to avoid dividing by zero.
    const std::string rate = seconds > 0 ? HumanBytes(static_cast<double>(bytes_) / seconds) + "/s" : "";
    std::string shown = JsonSafeText(name);
    // Keeps the end of a long name, where the number and the extension usually are: 3 dots and the
    // last 37 bytes make 40.
    if (shown.size() > 40) shown = "..." + shown.substr(shown.size() - 37);
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // a shorter text leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%u/%u files  %s  %s  %s", done, total,
                 HumanBytes(static_cast<double>(bytes_)).c_str(), rate.c_str(), shown.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() {
    // Ends the line only if one was drawn, so redirected output gets no stray empty line.
    if (drawn_) std::fputs("\n", stderr);
  }

 private:
  const std::vector<CopyItem>& items_;
  bool enabled_;
  bool drawn_ = false;
  uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// ---- Output -------------------------------------------------------------------------------
const char* CopyStatusName(OstrelPhotos::CopyStatus status) {
  // There is no default case, so a compiler can warn when a status is added without a name. These
  // texts are the "status" values in the JSON output, which scripts may compare.
  switch (status) {
    case OstrelPhotos::CopyStatus::Copied: return "Copied";
    case OstrelPhotos::CopyStatus::Failed: return "Failed";
    case OstrelPhotos::CopyStatus::Skipped: return "Skipped";
    case OstrelPhotos::CopyStatus::AlreadyPresent: return "AlreadyPresent";
  }
  return "Failed";
}

// Used for the main pass and the backup pass alike, so both lists have the same keys.
nlohmann::ordered_json ResultsJson(const std::vector<OstrelPhotos::CopyResult>& results) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& r : results) {
    nlohmann::ordered_json j;
    // A file name on Linux can hold any bytes, and dump() throws on a string that is not valid
    // UTF-8. Names therefore go through PutName or JsonSafeText and are not assigned directly.
    PutName(j, "sourcePath", r.SourcePath);
    PutName(j, "fileName", r.FileName);
    j["size"] = r.Size;
    j["modifiedTime"] = IsoUtcFromTicks(r.ModifiedTime);
    // The exact number behind the readable time above, for scripts that compare or sort.
    j["modifiedTimeTicks"] = r.ModifiedTime;
    PutName(j, "destinationPath", r.DestinationPath);
    j["status"] = CopyStatusName(r.Status);
    j["errorCode"] = r.Win32Error;
    j["contentSha256"] = r.ContentSha256;
    out.push_back(std::move(j));
  }
  return out;
}

void PrintRenamed(const OstrelImport::SessionPlan& plan, const ImportReport& report) {
  for (const auto& copy : OstrelImport::RenamedCopies(plan, report)) {
    std::printf("renamed (name taken): %s -> %s\n", JsonSafeText(copy.SourcePath).c_str(),
                JsonSafeText(copy.DestinationPath).c_str());
  }
}

// The plan of a run that copies nothing: the folders (new ones marked) and every file's target.
void PrintDryRun(const OstrelImport::SessionPlan& plan, bool json) {
  const OstrelImport::ImportJob& job = plan.Job;
  // A folder entry with an empty relative path is the destination itself, so nothing is joined to
  // it.
  const auto folderPath = [&](const std::string& relative) {
    return relative.empty() ? job.DestinationFolder : OstrelImport::JoinPath(job.DestinationFolder, relative);
  };
  const auto& targets = plan.Targets;
  if (json) {
    nlohmann::ordered_json out;
    out["outcome"] = "DryRun";
    out["destinationFolder"] = JsonSafeText(job.DestinationFolder);
    out["folders"] = nlohmann::ordered_json::array();
    for (const auto& f : targets.Folders) {
      out["folders"].push_back({{"path", JsonSafeText(folderPath(f.Path))},
                                {"new", f.New}, {"files", f.Files}});
    }
    out["clashes"] = targets.Clashes;
    out["files"] = nlohmann::ordered_json::array();
    // Items and targets are paired by index, and the loop stops at the shorter of the two lists.
    for (size_t i = 0; i < job.Items.size() && i < targets.Targets.size(); ++i) {
      out["files"].push_back({{"sourcePath", JsonSafeText(job.Items[i].SourcePath)},
                              {"targetPath", JsonSafeText(OstrelImport::TargetPath(job.DestinationFolder, targets.Targets[i]))},
                              {"clash", targets.Targets[i].Clash}});
    }
    std::printf("%s\n", out.dump(2).c_str());
    return;
  }
  std::printf("dry run: %zu file(s) into %s, nothing copied\n", job.Items.size(),
              JsonSafeText(job.DestinationFolder).c_str());
  for (const auto& f : targets.Folders) {
    std::printf("folder%s: %s (%zu file(s))\n", f.New ? " (new)" : "",
                JsonSafeText(folderPath(f.Path)).c_str(), f.Files);
  }
  for (size_t i = 0; i < job.Items.size() && i < targets.Targets.size(); ++i) {
    std::printf("%s -> %s%s\n", JsonSafeText(job.Items[i].SourcePath).c_str(),
                JsonSafeText(OstrelImport::TargetPath(job.DestinationFolder, targets.Targets[i])).c_str(),
                targets.Targets[i].Clash ? " (name taken: renamed)" : "");
  }
}

// Writes the single object of a JSON run. Keys stay present when they do not apply, as null or an
// empty array, so a reader need not test for them. RunImport also calls it for a run with nothing
// to import, with an empty report, no post-import summary and no plan.
void PrintJson(const ImportReport& report, const OstrelImport::ImportJob& job,
               const std::optional<OstrelImport::PostImportSummary>& post, size_t alreadyImported,
               const OstrelImport::SessionPlan* plan = nullptr) {
  nlohmann::ordered_json out;
  out["outcome"] = OstrelImport::ImportOutcomeName(report.Outcome);
  out["alreadyImported"] = alreadyImported;  // left out by --exclude-imported
  // Both branches are wrapped in the JSON type because a conditional expression needs one common
  // type, and null and a string have none.
  out["jobId"] = report.JobId.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.JobId);
  PutName(out, "destinationFolder", job.DestinationFolder);
  if (job.BackupFolder.empty()) {
    out["backupFolder"] = nullptr;
  } else {
    PutName(out, "backupFolder", job.BackupFolder);
  }
  out["copied"] = report.Copied;
  out["failed"] = report.Failed;
  out["skipped"] = report.Skipped;
  out["results"] = ResultsJson(report.Results);
  out["backup"] = {{"copied", report.Backup.Copied},
                   {"failed", report.Backup.Failed},
                   {"skipped", report.Backup.Skipped},
                   {"results", ResultsJson(report.Backup.Results)}};
  out["catalogRecordFailures"] = report.CatalogRecordFailures;
  out["postActionsVerified"] = report.PostActionsVerified;
  out["destinationCreateFailed"] = report.DestinationCreateFailed;
  out["backupCreateFailed"] = report.BackupCreateFailed;
  out["renamed"] = nlohmann::ordered_json::array();  // copies whose name was taken by other content
  if (plan) {
    for (const auto& copy : OstrelImport::RenamedCopies(*plan, report)) {
      out["renamed"].push_back({{"sourcePath", JsonSafeText(copy.SourcePath)},
                                {"destinationPath", JsonSafeText(copy.DestinationPath)}});
    }
  }
  out["postActions"] = nullptr;  // none was asked for, or the import did not allow them
  if (post) {
    // 1 for failure and 0 for success; this is not the exit status of the program.
    out["postActions"] = {{"status", post->Failed ? 1 : 0},
                          {"deleted", post->Deletion.Deleted},
                          {"notDeleted", post->Deletion.NotDeleted},
                          {"eject", post->EjectRan ? nlohmann::ordered_json(post->Eject)
                                                   : nlohmann::ordered_json(nullptr)},
                          {"ejectImpossible", post->EjectImpossible}};
  }
  std::printf("%s\n", out.dump(2).c_str());
}

// In JSON mode a run that ends before any copy still prints one object: its outcome, the message
// also written on standard error, and what else the outcome has to tell.
void PrintEndJson(const char* outcome, const std::string& message, nlohmann::ordered_json extra = {}) {
  nlohmann::ordered_json out;
  out["outcome"] = outcome;
  out["message"] = JsonSafeText(message);
  // With the default argument extra is null, not an object, and the loop adds nothing. Otherwise
  // its keys follow "outcome" and "message" in their own order.
  for (auto it = extra.begin(); extra.is_object() && it != extra.end(); ++it) out[it.key()] = it.value();
  std::printf("%s\n", out.dump(2).c_str());
}

void PrintSummary(const ImportReport& report, const OstrelImport::ImportJob& job) {
  uint32_t present = 0;
  // Files already at the destination are counted from the results, to be shown in brackets beside
  // the copied count.
  for (const auto& r : report.Results) present += r.Status == OstrelPhotos::CopyStatus::AlreadyPresent ? 1 : 0;
  std::printf("%s: %u copied (%u already present), %u failed, %u skipped into %s\n",
              OstrelImport::ImportOutcomeName(report.Outcome), report.Copied, present,
              report.Failed, report.Skipped, JsonSafeText(job.DestinationFolder).c_str());
  // A wanted backup whose folder did not fail but which has no results was never started, and is
  // told as such instead of as a row of zeros.
  if (job.MakeBackup && !report.BackupCreateFailed && report.Backup.Results.empty()) {
    std::printf("backup: not made (the main pass was not complete)\n");
  } else if (job.MakeBackup) {
    std::printf("backup: %u copied, %u failed, %u skipped into %s\n", report.Backup.Copied,
                report.Backup.Failed, report.Backup.Skipped, JsonSafeText(job.BackupFolder).c_str());
  }
}

// What went wrong, with its reason, on standard error (in JSON mode too: the object carries the
// same facts for scripts, the lines are for the person watching).
void PrintProblems(const ImportReport& report, const OstrelImport::ImportJob& job) {
  if (report.DestinationCreateFailed) {
    PrintError("the destination folder '" + JsonSafeText(job.DestinationFolder) +
               "' could not be created: " + WhyFolderCannotBeMade(job.DestinationFolder));
  }
  // A backup refused because it overlaps the destination is left out here, since RunImport reports
  // it with its own message near its end.
  if (report.BackupCreateFailed && !report.BackupRefusedOverlap) {
    PrintError("the backup folder '" + JsonSafeText(job.BackupFolder) +
               "' could not be created: " + WhyFolderCannotBeMade(job.BackupFolder));
  }
  if (report.Outcome == ImportOutcome::CatalogRequired) {
    PrintError("the import catalog is needed to leave out imported files, and it is not available");
  }
  if (report.Outcome == ImportOutcome::VerificationFailed) {
    PrintError("the copies could not all be verified again after the import");
  }
  for (const auto* results : {&report.Results, &report.Backup.Results}) {
    // The address of the list tells which pass it is, so one loop serves both and marks the lines
    // of the second with "backup: ".
    const char* pass = results == &report.Results ? "" : "backup: ";
    for (const auto& r : *results) {
      // A skipped file is named only when it carries an error code; a skip with code 0 is not a
      // problem and stays silent.
      if (r.Status == OstrelPhotos::CopyStatus::Failed ||
          (r.Status == OstrelPhotos::CopyStatus::Skipped && r.Win32Error != 0)) {
        PrintError(std::string(pass) + (r.Status == OstrelPhotos::CopyStatus::Failed ? "failed" : "skipped") +
                   " '" + JsonSafeText(r.SourcePath) + "': " + ErrorText(r.Win32Error));
      }
    }
  }
}

// One text for both outputs: RunImport writes it to standard error and, in JSON mode, as the
// message of the object.
std::string RefusalMessage(OstrelImport::PlanRefusal refusal) {
  switch (refusal) {
    case OstrelImport::PlanRefusal::CatalogRequired:
      return "--exclude-imported needs the import catalog, which could not be opened";
    case OstrelImport::PlanRefusal::NoDestination: return "no destination folder can be used";
    case OstrelImport::PlanRefusal::BackupPathRequired: return "no backup folder can be used";
    case OstrelImport::PlanRefusal::SourceIsDestination:
      return "SOURCE and DESTINATION are the same folder; nothing was copied";
    case OstrelImport::PlanRefusal::SourceIsBackup:
      return "SOURCE and the backup folder are the same folder; nothing was copied";
    case OstrelImport::PlanRefusal::BackupOverlapsDestination:
      return "the backup folder is, or lies inside or around, the destination; nothing was copied";
    // RunImport does not call this for these two values; they are listed so that the switch covers
    // them, and they share the text below.
    case OstrelImport::PlanRefusal::None:
    case OstrelImport::PlanRefusal::NothingToImport: break;
  }
  return "nothing to import";
}

// Maps the engine's outcome alone. RunImport then adjusts the result for the post-import work and
// a partial scan.
int ExitStatusFor(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::Success: return kExitOk;
    case ImportOutcome::Cancelled: return kExitCancelled;
    case ImportOutcome::CompletedWithErrors: return kExitErrors;
    case ImportOutcome::CatalogRequired: return kExitCatalogUnavailable;
    case ImportOutcome::FolderCreateFailed: return kExitFolderNotCreated;
    case ImportOutcome::VerificationFailed: return kExitVerificationFailed;
  }
  // A value outside the listed ones counts as an error, so it cannot pass for success.
  return kExitErrors;
}

// Used only to count the already imported files. The selection itself is made by ItemsToImport
// from the filters in the choices, which RunImport sets from the same three flags, so the two must
// stay in step.
bool KindWanted(const ImportOptions& o, FileKind kind) {
  return (kind == FileKind::Raw && o.Raw) || (kind == FileKind::Jpeg && o.Jpeg) ||
         (kind == FileKind::Video && o.Video);
}

// Names every file left on the source and what stopped the post-import work.
void TellPostActions(const ImportOptions& o, const OstrelImport::SessionEnd& end) {
  for (const OstrelImport::DeleteEntry& entry : end.Post.Deletion.Entries) {
    if (entry.State == OstrelImport::DeleteState::NotDeleted) {
      std::fprintf(stderr, "ostrel-cli: not deleted: %s\n", JsonSafeText(entry.Path).c_str());
    }
  }
  // Only the first matching reason is told. A cancel is tested first so that it is not reported as
  // a failed action, and an impossible eject comes before the general failure line, which would
  // say less.
  if (end.Cancelled) {
    std::fprintf(stderr, "ostrel-cli: cancelled; the files not deleted stay on the source\n");
  } else if (end.Post.EjectImpossible) {
    std::fprintf(stderr, "ostrel-cli: the source cannot be ejected: it is not on a removable or "
                         "external drive, or it is on the system's disk; nothing was ejected\n");
  } else if (end.PostFailed) {
    // If the eject ran, the failure is put down to it; otherwise the run stopped at the deletion,
    // named after the option that asked for it.
    std::fprintf(stderr, "ostrel-cli: a post-import action failed (%s)\n",
                 end.Post.EjectRan ? "eject" : (o.ClearCard ? "clear card" : "delete"));
  }
}

}  // namespace

// Runs in fixed stages: parse, open the catalog and journal, scan, sort, mark imported files,
// plan, copy, finish, report. Wrong arguments, a failed scan, a refused plan, an empty plan and a
// dry run all return before session.Run, so none of them copies anything.
int RunImport(const Args& args) {
  ImportOptions options;
  // Comes before the signal handlers and the databases, so a wrong command line touches neither.
  if (std::string error = ParseArguments(args, options); !error.empty()) return UsageError(error);

  CancelSignals signals;
  // The flag is global to the process, so a value left by an earlier call must not cancel this
  // one.
  g_cancel = false;

  OstrelImport::ImportCatalog catalog;
  OstrelImport::DatabaseConnection journal;
  // A catalog that does not open is fatal only with --exclude-imported; other runs warn and go on
  // without recording what they import.
  const bool catalogAvailable = catalog.Open();
  OstrelImport::OpenJournal(journal);  // an absent journal is not reported; imports run without
  if (!catalogAvailable) {
    std::fprintf(stderr, "ostrel-cli: the import catalog could not be opened%s\n",
                 options.ExcludeImported ? "" : "; imported files will not be recorded");
  }
  // Checked before the scan, which can take long and would be wasted.
  if (options.ExcludeImported && !catalogAvailable) {
    std::fprintf(stderr, "ostrel-cli: --exclude-imported needs the import catalog\n");
    if (options.Json) PrintEndJson("CatalogRequired", "--exclude-imported needs the import catalog, which could not be opened");
    return kExitCatalogUnavailable;
  }

  OstrelPhotos::ScanOptions scanOptions;
  scanOptions.IncludeSubfolders = options.IncludeSubfolders;
  scanOptions.Cancel = &g_cancel;
  OstrelPhotos::ScanResult scan = OstrelImport::ScanSourceFolder(options.Source, scanOptions);
  if (scan.Status != OstrelPhotos::ScanStatus::Ok) {
    // For a device the stored problem says more than the scan status, so it is printed first and,
    // in JSON mode, used as the message.
    if (const std::string problem = OstrelImport::LastPortableDeviceProblem(); !problem.empty()) {
      std::fprintf(stderr, "ostrel-cli: %s\n", problem.c_str());
    }
    std::fprintf(stderr, "ostrel-cli: cannot scan '%s': %s (error %u)\n",
                 JsonSafeText(options.Source).c_str(), OstrelPhotos::ScanStatusName(scan.Status),
                 scan.ErrorCode);
    if (options.Json) {
      const std::string problem = OstrelImport::LastPortableDeviceProblem();
      PrintEndJson("ScanFailed", problem.empty() ? "cannot scan '" + JsonSafeText(options.Source) + "'" : problem,
                   {{"scanStatus", OstrelPhotos::ScanStatusName(scan.Status)}, {"errorCode", scan.ErrorCode}});
    }
    return kExitErrors;
  }
  // A cancelled scan could have left the list short, and a plan must not be made from such a list.
  if (g_cancel.load()) {
    std::fprintf(stderr, "ostrel-cli: cancelled\n");
    return kExitCancelled;
  }
  for (const auto& folder : scan.FailedFolders) {
    std::fprintf(stderr, "ostrel-cli: could not list '%s'\n", JsonSafeText(folder).c_str());
  }
  PrintSkipped(scan);
  // The window's order: newest first.
  std::stable_sort(scan.Items.begin(), scan.Items.end(), [](const PhotoItem& a, const PhotoItem& b) {
    // The sort is stable, so items that compare equal keep the order in which the scan gave them.
    return OstrelPhotos::ComparePhotoItems(a, b, false);
  });
  // Sets AlreadyImported on the items. If the catalog cannot be read the run ends, because
  // unmarked photos would look new and be imported again.
  if (options.ExcludeImported &&
      !OstrelImport::MarkAlreadyImported(catalog, scan.Items, &g_cancel)) {
    std::fprintf(stderr, "ostrel-cli: the import catalog could not be read\n");
    if (options.Json) PrintEndJson("CatalogRequired", "the import catalog could not be read");
    return kExitCatalogUnavailable;
  }
  // A cancel could also cut the marking short, with the same effect.
  if (g_cancel.load()) {
    std::fprintf(stderr, "ostrel-cli: cancelled\n");
    return kExitCancelled;
  }

  OstrelImport::ImportChoices choices;
  choices.SourcePath = options.Source;
  choices.DestinationRoot = options.Destination;
  choices.BackupRoot = options.BackupRoot;
  choices.BackupWanted = !options.BackupRoot.empty();
  choices.FolderName = options.FolderName;
  // With --subfolder the folder is named by the stored template, exactly as the window names it.
  choices.CreateSubfolder = options.Subfolder;
  choices.DeleteAfterCopy = options.DeleteAfter;
  choices.ClearCard = options.ClearCard;
  choices.EjectCard = options.Eject;
  choices.ExcludeDuplicates = options.ExcludeImported;
  choices.FilterRaw = options.Raw;
  choices.FilterJpeg = options.Jpeg;
  choices.FilterVideo = options.Video;
  // Without any of these three options the targets keep their defaults. --job alone does not lead
  // here: the code is then saved for later but takes no part in naming this run's files.
  if (options.DateFolders || !options.Rename.empty() || options.Extension != OstrelImport::ExtensionCase::AsIs) {
    OstrelImport::TargetChoices& targets = choices.Targets;
    targets.Folders.Enabled = options.DateFolders;
    targets.Folders.YearFolder = options.YearFolders;
    targets.Folders.Folder.DateFormat = options.DateFormat;  // the bare date, no prefix or number
    if (!options.Rename.empty()) targets.Naming.Rename = OstrelImport::ParseRenameTemplate(options.Rename);
    targets.Naming.Extension = options.Extension;
    const OstrelImport::FileNamingSettings stored = OstrelImport::LoadFileNamingSettings();
    // Tests whether the option was given, not whether its text is empty, so --job "" overrides a
    // stored code.
    targets.Naming.Job = options.JobGiven ? options.Job : stored.JobCode;
    targets.Naming.StoredSequenceStart = stored.NextSequence;
  }
  // Counts only files of the wanted kinds. With 10 raw photos and 4 videos marked as imported and
  // the default kinds, the result is 10.
  size_t alreadyImported = 0;
  for (const PhotoItem& item : scan.Items) {
    if (KindWanted(options, item.Kind) && options.ExcludeImported && item.AlreadyImported) {
      ++alreadyImported;
    }
  }
  // The dry run and the real run both work from this one plan, which is why the first can show the
  // targets of the second.
  const OstrelImport::SessionPlan plan = OstrelImport::PlanImportSession(
      choices, OstrelImport::ItemsToImport(scan.Items, choices, scan.Sidecars), catalogAvailable);
  const OstrelImport::ImportJob& job = plan.Job;
  // An empty selection is not treated as a refusal; the test on job.Items below deals with it and
  // can still end with success.
  if (plan.Refusal != OstrelImport::PlanRefusal::None &&
      plan.Refusal != OstrelImport::PlanRefusal::NothingToImport) {
    const std::string message = RefusalMessage(plan.Refusal);
    std::fprintf(stderr, "ostrel-cli: %s\n", message.c_str());
    if (options.Json) PrintEndJson(OstrelImport::PlanRefusalName(plan.Refusal), message);
    return plan.Refusal == OstrelImport::PlanRefusal::CatalogRequired ? kExitCatalogUnavailable
                                                                      : kExitUsage;
  }
  // Also guards ProgressLine, which needs at least one item. It comes before the dry-run test, so
  // a dry run with nothing to do ends here too.
  if (job.Items.empty()) {
    if (options.Json) {
      ImportReport nothing;
      nothing.Outcome = ImportOutcome::Success;
      PrintJson(nothing, job, std::nullopt, alreadyImported);
    } else {
      std::printf("nothing to import (%zu already imported)\n", alreadyImported);
    }
    // After a partial scan "nothing to import" may only mean that a folder could not be read, so
    // it does not count as success.
    return scan.Partial ? kExitErrors : kExitOk;
  }

  // Must stay ahead of SaveJobCode and the session, so that a dry run changes neither the stored
  // job code nor the catalog.
  if (options.DryRun) {
    PrintDryRun(plan, options.Json);
    return scan.Partial ? kExitErrors : kExitOk;
  }
  // The job code is remembered for the next import, as the window remembers it.
  if (options.JobGiven) OstrelImport::SaveJobCode(options.Job);

  // Refers to the items inside the plan, which lives until the end of this function. The clock for
  // the transfer rate starts here.
  ProgressLine line(job.Items);
  OstrelImport::ImportSession session(catalog, journal);
  const ImportReport report =
      session.Run(plan, g_cancel, [&](uint32_t done, uint32_t total, const std::string& name) {
        line.Update(done, total, name);
      });
  // Ends the progress line before anything else is written to standard error, so the next message
  // starts on a line of its own.
  line.Finish();
  // Runs after the copies and needs their report. Runs that returned earlier, a dry run among
  // them, do not reach it and leave the stored series as it was.
  OstrelImport::ImportSession::AdvanceSeries(plan, report);
  // Destructive actions run only after a successful import whose copies were verified again,
  // and each source only while its copies still stand; the job counts as a success only when
  // they succeeded too.
  OstrelImport::FinishOptions finish;
  // The same flag as for the copying, so a signal can also stop the deletions, and one that
  // arrived during the copying is still set here.
  finish.Cancel = &g_cancel;
  const OstrelImport::SessionEnd end = session.Finish(plan, report, finish);
  // Stays empty when no post-import work ran; the JSON output then has null for "postActions" and
  // the plain output leaves out its line.
  std::optional<OstrelImport::PostImportSummary> post;
  if (end.PostRan) {
    post = end.Post;
    TellPostActions(options, end);
  }
  if (end.NotVerified) {
    std::fprintf(stderr, "ostrel-cli: the copies could not be verified again; nothing was deleted or ejected\n");
  }
  for (const std::string& path : end.JournalRowsLost) {
    std::fprintf(stderr, "ostrel-cli: the journal does not record the delete of %s\n",
                 JsonSafeText(path).c_str());
  }
  const bool notVerified = end.NotVerified;

  PrintProblems(report, job);
  if (options.Json) {
    PrintJson(report, job, post, alreadyImported, &plan);
  } else {
    PrintSummary(report, job);
    PrintRenamed(plan, report);
    if (post) {
      // The last part is empty unless an eject was tried; otherwise it tells apart ejected, failed
      // and impossible.
      std::printf("post-import: %u deleted, %u not deleted%s\n", post->Deletion.Deleted,
                  post->Deletion.NotDeleted,
                  !post->EjectRan ? "" : post->Eject == OstrelImport::kEjected ? ", ejected"
                                     : post->Eject == OstrelImport::kEjectFailed ? ", eject failed"
                                                                                 : ", cannot be ejected");
    }
  }
  // Told as a warning with the paths; this count does not itself change the exit status computed
  // below.
  if (report.CatalogRecordFailures > 0) {
    std::fprintf(stderr, "ostrel-cli: %u imported file(s) could not be recorded in the catalog\n",
                 report.CatalogRecordFailures);
    for (const std::string& path : report.CatalogRecordsMissing) {
      std::fprintf(stderr, "ostrel-cli: not in the catalog: %s\n", JsonSafeText(path).c_str());
    }
  }
  // A backup folder that could not be made is told with its reason among the problems above.
  if (report.BackupRefusedOverlap) {
    std::fprintf(stderr, "ostrel-cli: the backup folder is, or lies inside or around, the destination; no backup was made\n");
  } else if (job.MakeBackup && !report.BackupCreateFailed && !report.Backup.Results.empty() &&
             report.Backup.Copied < job.Items.size()) {
    std::fprintf(stderr, "ostrel-cli: the backup is incomplete: %u of %zu files backed up\n",
                 report.Backup.Copied, job.Items.size());
  }
  // The outcome of the import comes first. A cancel during the post-import work replaces any
  // status, while the later conditions only replace success, so an import error is not hidden by a
  // lesser problem.
  int status = ExitStatusFor(report.Outcome);
  if (post && post->Cancelled) status = kExitCancelled;
  if (status == kExitOk && notVerified) status = kExitVerificationFailed;
  // After the verification test, so when both apply the failed verification is the status
  // returned.
  if (status == kExitOk && post && post->Failed) status = kExitPostActionFailed;
  // A partial scan comes last: with a successful import, a failed eject and an unreadable folder
  // the result is kExitPostActionFailed, and kExitErrors is returned only if nothing else went
  // wrong.
  return status == kExitOk && scan.Partial ? kExitErrors : status;
}

}  // namespace OstrelCli
