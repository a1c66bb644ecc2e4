// ostrel-cli scan SOURCE [--no-subfolders] [--exclude-imported] [--json]
//
// Lists the importable files of a source, newest first. Plain output is one line per file,
// "<badge> <size> <modifiedTime> <path>" (the path escaped as sha256sum escapes names); --json
// writes the whole scan record. Diagnostics go to standard error.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/text_line.h"
#include "import/already_imported.h"
#include "records/import_catalog.h"
#include "sources/local_scan.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelCli {

namespace {

using OstrelPhotos::PhotoItem;
using OstrelPhotos::ScanOptions;
using OstrelPhotos::ScanResult;
using OstrelPhotos::ScanStatus;

// ---- Already-imported marking -------------------------------------------------------------
// Sets AlreadyImported on the items the import catalog confirms (soft key, then content hash),
// exactly as the window's scan does. Returns kExitOk, or kExitCatalogUnavailable after printing
// why when the catalog cannot be opened or answer.
int MarkAlreadyImported(std::vector<PhotoItem>& items) {
  OstrelImport::ImportCatalog catalog;
  if (!catalog.Open()) {
    std::fprintf(stderr, "ostrel-cli: the import catalog could not be opened\n");
    return kExitCatalogUnavailable;
  }
  if (!OstrelImport::MarkAlreadyImported(catalog, items)) {
    std::fprintf(stderr, "ostrel-cli: the import catalog could not be read\n");
    return kExitCatalogUnavailable;
  }
  return kExitOk;
}

std::string StatusMessage(const std::string& source, const ScanResult& r) {
  const std::string shown = "'" + JsonSafeText(source) + "'";
  std::string text;
  if (OstrelImport::IsPortableDirPath(source)) {
    const std::string problem = OstrelImport::LastPortableDeviceProblem();
    const std::string device = "'" + JsonSafeText(OstrelImport::PortableDisplayPath(source)) + "'";
    switch (r.Status) {
      case ScanStatus::NotADirectory: text = shown + " is not a device folder path"; break;
      case ScanStatus::NotFound: text = "the device folder " + device + " is not connected or no longer exists"; break;
      default: text = problem.empty() ? "the device folder " + device + " could not be listed" : problem; break;
    }
  } else {
    switch (r.Status) {
      case ScanStatus::EmptyPath: text = "no source folder was given"; break;
      case ScanStatus::NotFound: text = shown + " was not found"; break;
      case ScanStatus::NotADirectory: text = shown + " is not a folder"; break;
      case ScanStatus::AccessDenied: text = "access to " + shown + " was denied"; break;
      default: text = shown + " could not be scanned"; break;
    }
  }
  if (r.ErrorCode != 0) text += " (error " + std::to_string(r.ErrorCode) + ")";
  return text;
}

// Items are printed in the given order (indexes into r.Items).
void PrintJson(const ScanResult& r, const std::vector<uint32_t>& order) {
  nlohmann::ordered_json out;
  out["status"] = OstrelPhotos::ScanStatusName(r.Status);
  out["errorCode"] = r.ErrorCode;
  out["partial"] = r.Partial;
  PutNames(out, "failedFolders", r.FailedFolders);
  out["skipped"] = nlohmann::ordered_json::array();
  for (const auto& skipped : r.Skipped) {
    nlohmann::ordered_json entry;
    PutName(entry, "path", skipped.Path);
    entry["reason"] = JsonSafeText(skipped.Reason);
    out["skipped"].push_back(std::move(entry));
  }
  auto& items = out["items"] = nlohmann::ordered_json::array();
  for (const uint32_t index : order) {
    const PhotoItem& item = r.Items[index];
    nlohmann::ordered_json j;
    PutName(j, "path", item.Path);
    PutName(j, "name", item.Name);
    PutName(j, "extension", item.Extension);
    j["size"] = item.Size;
    j["modifiedTime"] = IsoUtcFromTicks(item.ModifiedTime);
    j["modifiedTimeTicks"] = item.ModifiedTime;
    j["kind"] = OstrelPhotos::FileKindName(item.Kind);
    j["alreadyImported"] = item.AlreadyImported;
    items.push_back(std::move(j));
  }
  // What travels with the items: their XMP, THM, WAV and LRV files, each with its owners.
  auto& sidecars = out["sidecars"] = nlohmann::ordered_json::array();
  for (const OstrelPhotos::Sidecar& s : r.Sidecars) {
    nlohmann::ordered_json j;
    j["path"] = JsonSafeText(s.File.Path);
    j["name"] = JsonSafeText(s.File.Name);
    j["size"] = s.File.Size;
    j["modifiedTime"] = s.File.ModifiedTime;
    auto& owners = j["owners"] = nlohmann::ordered_json::array();
    for (const std::string& owner : s.OwnerPaths) owners.push_back(JsonSafeText(owner));
    sidecars.push_back(std::move(j));
  }
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// " <number>"
void AppendNumber(std::string& out, uint64_t value) {
  char digits[24];
  digits[0] = ' ';
  const auto end = std::to_chars(digits + 1, digits + sizeof(digits), value).ptr;
  out.append(digits, end);
}

void PrintLines(const ScanResult& r, const std::vector<uint32_t>& order) {
  // Written in modest chunks: a whole card's listing need not sit in memory a second time.
  constexpr size_t kChunk = 64 * 1024;
  std::string out;
  out.reserve(kChunk + 4096);
  for (const uint32_t index : order) {
    const PhotoItem& item = r.Items[index];
    const bool escape = NeedsLineEscape(item.Path);
    if (escape) out += '\\';
    out += OstrelPhotos::KindBadge(item);
    AppendNumber(out, item.Size);
    AppendNumber(out, item.ModifiedTime);
    out += ' ';
    out += escape ? LineEscaped(item.Path) : item.Path;
    if (item.AlreadyImported) out += " (imported)";
    out += '\n';
    if (out.size() >= kChunk) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The gallery's default order: newest first, equal times by name; equal names (one name in two
// folders) by path, so repeated runs print identical lists. Sorted as compact keys: the full
// records of a large card do not fit in the CPU caches.
std::vector<uint32_t> DisplayOrder(const std::vector<PhotoItem>& items) {
  struct Key {
    uint64_t time;
    uint32_t index;
  };
  std::vector<Key> keys(items.size());
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = Key{items[i].ModifiedTime, i};
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.time != b.time) return a.time > b.time;
    // Equal times: ComparePhotoItems orders by name, which one comparison settles here.
    const PhotoItem& ia = items[a.index];
    const PhotoItem& ib = items[b.index];
    const int byName = OstrelPhotos::CompareNamesIgnoringCase(ia.Name, ib.Name);
    if (byName != 0) return byName < 0;
    return ia.Path < ib.Path;
  });
  std::vector<uint32_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  return order;
}

}  // namespace

int RunScan(const Args& args) {
  ScanOptions options;  // every kind; kinds are filtered later by whoever shows or imports them
  bool excludeImported = false;
  bool json = false;
  bool optionsEnded = false;
  std::vector<std::string> positional;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--no-subfolders") {
      options.IncludeSubfolders = false;
    } else if (!optionsEnded && arg == "--exclude-imported") {
      excludeImported = true;
    } else if (!optionsEnded && arg == "--json") {
      json = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return UsageError("scan: unknown option '" + JsonSafeText(arg) + "' (use -- before a SOURCE starting with '-')");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1) {
    return UsageError("usage: ostrel-cli scan SOURCE [--no-subfolders] [--exclude-imported] [--json]");
  }
  const std::string& source = positional.front();

  ScanResult result = OstrelImport::ScanSourceFolder(source, options);
  int exitCode = kExitOk;
  if (result.Status != ScanStatus::Ok) {
    std::fprintf(stderr, "ostrel-cli: %s\n", StatusMessage(source, result).c_str());
    exitCode = kExitErrors;
  }
  if (result.Status == ScanStatus::Ok && excludeImported && !result.Items.empty()) {
    const int marked = MarkAlreadyImported(result.Items);
    if (marked != kExitOk) return marked;
  }
  const std::vector<uint32_t> order = DisplayOrder(result.Items);
  if (json) {
    PrintJson(result, order);
  } else {
    PrintLines(result, order);
  }
  if (result.Partial) {
    // What was left out on purpose is named with its reason; folders that could not be listed
    // (or a listing that broke off) are the rest.
    if (!result.FailedFolders.empty() || result.Skipped.empty()) {
      std::fprintf(stderr, "ostrel-cli: the scan is incomplete: some folders could not be listed (error %u)\n",
                   result.ErrorCode);
      for (const auto& folder : result.FailedFolders) {
        std::fprintf(stderr, "  %s\n", JsonSafeText(folder).c_str());
      }
    }
    PrintSkipped(result);
    exitCode = kExitErrors;
  }
  if (std::fflush(stdout) != 0) exitCode = kExitErrors;
  return exitCode;
}

}  // namespace OstrelCli
