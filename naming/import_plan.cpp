/*
 * Works out which folder and name each file of an import gets, in several passes. Files are first
 * grouped by source folder and stem, groups are then ranked by capture time for their sequence
 * numbers, and each group looks for a base name that is free for all its members. The folder list
 * is derived last, from the finished targets. Groups refer to files by index, so results land in
 * file order; names given out are remembered per folder, so the outcome depends on the order of
 * the input.
 */
#include "naming/import_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace OstrelImport {
namespace {

constexpr unsigned kMaxBaseAttempts = 100;  // as the copy pass: base, base_2 ... base_100

// Only A-Z change; the bytes of other UTF-8 letters pass through, so those still compare by case.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

auto Key(const LocalTime& t) { return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second); }

std::string DayKey(const LocalTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", t.Year % 10000u, t.Month % 100u, t.Day % 100u);
  return text;
}

std::string SeparatorText(int32_t code) {
  switch (code) {
    case 0: return "_";
    case 1: return "-";
    case 2: return " ";
    default: return "";
  }
}

struct Group {
  std::vector<size_t> Members;  // file indices, in file order
  LocalTime Capture;
  std::string Model;
  uint64_t Sequence = 0;
};

// What a name already holds on disk: free, the same size (left for the copy to compare), or
// something else (another file, a folder, a link).
enum class OnDisk { Free, SameSize, Other };

OnDisk Look(const std::string& path, uint64_t size) {
  struct stat info {};
  // lstat does not follow links, so a link counts as Other even when it points to a file of this
  // size or to nothing.
  if (::lstat(path.c_str(), &info) != 0) return OnDisk::Free;
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == size) return OnDisk::SameSize;
  return OnDisk::Other;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as an existing folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string DateFolderName(const NamingTemplate& tmpl, const LocalTime& capture,
                           const std::string& trailingNumber) {
  const std::string date = FormatNamingDate(capture, tmpl.DateFormat);
  std::string name = tmpl.Prefix;
  // A separator appears only beside text it separates: prefix "Trip" with code 0 puts "Trip_"
  // before the date, an empty prefix puts nothing.
  if (!tmpl.Prefix.empty()) name += SeparatorText(tmpl.LeftSeparator);
  name += date;
  if (!tmpl.Suffix.empty()) name += SeparatorText(tmpl.RightSeparator);
  name += tmpl.Suffix;
  if (!tmpl.OmitTrailingNumber && !trailingNumber.empty()) {
    std::string number = trailingNumber;
    const size_t width = static_cast<size_t>(tmpl.NumberLength < 1 ? 1 : tmpl.NumberLength);
    // Pads but never cuts: at width 3, "7" becomes "007" and "1234" stays.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    name += SeparatorText(tmpl.NumberSeparator) + number;
  }
  return IsValidFolderName(name) ? name : date;
}

ImportPlan BuildImportPlan(const std::string& destination, const std::vector<PlanFile>& files,
                           const DateFolderOptions& folders, const FileNamingOptions& naming) {
  ImportPlan plan;
  plan.Targets.resize(files.size());

  // Pairs: one source folder, one stem, whatever the extensions.
  std::vector<Group> groups;
  std::map<std::pair<std::string, std::string>, size_t> groupOf;
  for (size_t i = 0; i < files.size(); ++i) {
    const PlanFile& file = files[i];
    const auto key = std::make_pair(ParentOf(file.SourcePath), Lower(SplitExtension(file.FileName).first));
    // groups.size() is the index the new group will have once pushed; for a known key emplace
    // changes nothing and returns the existing entry.
    auto [it, inserted] = groupOf.emplace(key, groups.size());
    if (inserted) {
      Group group;
      group.Capture = file.Capture;
      groups.push_back(group);
    }
    // Taken after the push_back, which may move the vector's contents and leave an earlier
    // reference dangling.
    Group& group = groups[it->second];
    group.Members.push_back(i);
    // The pair's earliest moment, so a RAW and its JPEG never straddle midnight apart.
    if (Key(file.Capture) < Key(group.Capture)) group.Capture = file.Capture;
    if (group.Model.empty()) group.Model = file.Model;
  }

  // Sequence numbers follow the capture order, the order the photos were taken in.
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return Key(groups[a].Capture) < Key(groups[b].Capture); });
  const bool stored = naming.Rename && naming.Rename->UsesSequence(SequenceScope::Stored);
  const bool perDay = naming.Rename && naming.Rename->UsesSequence(SequenceScope::PerDay);
  std::map<std::string, uint64_t> dayCounters;
  for (size_t rank = 0; rank < order.size(); ++rank) {
    Group& group = groups[order[rank]];
    // A new day's counter starts from 0, so its first group gets 1. Without per-day counting, a
    // stored start of 41 gives three groups 41, 42 and 43.
    if (perDay) group.Sequence = ++dayCounters[DayKey(group.Capture)];
    else if (stored) group.Sequence = naming.StoredSequenceStart + rank;
    else group.Sequence = rank + 1;
  }
  if (stored) plan.StoredSequenceUsed = groups.size();

  std::map<std::string, std::set<std::string>> plannedNames;  // folder -> lower-cased names
  // Runs in order of first appearance, not of capture, so when two groups want one name the
  // earlier in the file list has first claim.
  for (Group& group : groups) {
    std::string folder;
    if (folders.Enabled) {
      const std::string dated = DateFolderName(folders.Folder, group.Capture, folders.TrailingNumber);
      if (folders.YearFolder) {
        char year[8];
        std::snprintf(year, sizeof year, "%04u", group.Capture.Year % 10000u);
        folder = Join(year, dated);
      } else {
        folder = dated;
      }
    }

    // Each member's stem and extension as they will be written at attempt 0.
    const PlanFile& first = files[group.Members.front()];
    std::string newBase;
    if (naming.Rename) {
      RenameFacts facts;
      facts.OriginalBase = SplitExtension(first.FileName).first;
      facts.Capture = group.Capture;
      facts.Model = group.Model;
      facts.Job = naming.Job;
      facts.Sequence = group.Sequence;
      newBase = RenderBaseName(*naming.Rename, facts);
    }
    std::vector<std::pair<std::string, std::string>> parts;
    for (const size_t i : group.Members) {
      auto [stem, extension] = SplitExtension(files[i].FileName);
      std::string candidate = (newBase.empty() ? stem : newBase) + ApplyExtensionCase(extension, naming.Extension);
      // On failure the whole original name becomes the stem with an empty extension, so attempt 0
      // writes it unchanged, without the extension case.
      if (!IsValidFileName(candidate)) {
        // Nothing generated is used unchecked; the original name is checked again by the copy.
        parts.emplace_back(files[i].FileName, std::string());
      } else {
        parts.emplace_back(newBase.empty() ? stem : newBase, ApplyExtensionCase(extension, naming.Extension));
      }
    }

    const std::string folderPath = Join(destination, folder);
    std::set<std::string>& taken = plannedNames[folder];
    unsigned chosen = 0;
    // Attempt 0 is the plain name, attempt 1 the first suffix. All members must pass at the same
    // attempt: if IMG_1.JPG is held by other content, IMG_1.CR2 moves to IMG_1_2 with it.
    for (unsigned attempt = 0; attempt < kMaxBaseAttempts; ++attempt) {
      bool free = true;
      for (size_t m = 0; m < group.Members.size() && free; ++m) {
        const std::string name = attempt == 0 ? parts[m].first + parts[m].second
                                              : SuffixedFileName(parts[m].first, attempt, parts[m].second);
        if (!IsValidFileName(name) || taken.count(Lower(name)) != 0 ||
            Look(Join(folderPath, name), files[group.Members[m]].Size) == OnDisk::Other) {
          free = false;
        }
      }
      if (free) {
        chosen = attempt;
        break;
      }
      // Nothing free among them all: the first name stays and the copy's own rule decides.
      if (attempt + 1 == kMaxBaseAttempts) chosen = 0;
    }
    for (size_t m = 0; m < group.Members.size(); ++m) {
      PlannedTarget& target = plan.Targets[group.Members[m]];
      target.Folder = folder;
      target.Name = chosen == 0 ? parts[m].first + parts[m].second
                                : SuffixedFileName(parts[m].first, chosen, parts[m].second);
      target.Clash = chosen != 0;
      // Counts files, not groups: a moved pair adds 2.
      if (target.Clash) ++plan.Clashes;
      // Lower-cased, so a later img_1.jpg avoids IMG_1.JPG even where the disk would hold both.
      taken.insert(Lower(target.Name));
    }
  }

  // Folders, parents first; a year folder holds no files itself.
  std::map<std::string, PlannedFolder> byPath;
  for (const PlannedTarget& target : plan.Targets) {
    std::string path = target.Folder;
    PlannedFolder& folder = byPath[path];
    folder.Path = path;
    ++folder.Files;
    // For "2024/2024-03-07" this adds "2024" with a file count of 0, then stops at the empty
    // parent.
    for (std::string parent = ParentOf(path); !parent.empty(); parent = ParentOf(parent)) {
      byPath[parent].Path = parent;
    }
  }
  // The map is sorted by path and a parent is a prefix of its children, so it comes first. The
  // empty path joins to the destination itself, whose New flag then tells whether it has yet to be
  // created.
  for (auto& [path, folder] : byPath) {
    folder.New = !IsFolder(Join(destination, path));
    plan.Folders.push_back(folder);
  }
  return plan;
}

std::string TargetPath(const std::string& destination, const PlannedTarget& target) {
  return Join(Join(destination, target.Folder), target.Name);
}

}  // namespace OstrelImport
