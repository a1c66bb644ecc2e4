// ostrel-cli groups SOURCE [--similarity 0-100] [--no-subfolders] [--json]
//
// Scans SOURCE, keeps the raw and JPEG photos (the gallery's default filters) in the gallery's
// order, hashes them on every core and prints the runs of look-alike consecutive photos exactly
// as the gallery groups them. The similarity defaults to the stored "Similarity" setting.
// Plain output: one "<count> <path>" line per group's first photo, its other members indented.
// Exit 1 when the scan was partial or a photo could not be hashed (it then stands alone).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/text_line.h"
#include "photos/similarity_groups.h"
#include "photos/photo_reader.h"
#include "photos/visual_hash.h"
#include "settings/app_settings.h"
#include "sources/local_scan.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"

namespace OstrelCli {
namespace {

bool ParseSimilarity(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) && value >= 0 && value <= 100;
}

std::string ShownPath(const std::string& path) {
  return NeedsLineEscape(path) ? "\\" + LineEscaped(path) : path;
}

}  // namespace

int RunGroups(const Args& args) {
  std::string source;
  bool json = false, subfolders = true, similarityGiven = false;
  double similarity = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--no-subfolders") {
      subfolders = false;
    } else if (args[i] == "--similarity") {
      if (i + 1 >= args.size() || !ParseSimilarity(args[i + 1], similarity)) {
        return UsageError("--similarity needs a number from 0 to 100");
      }
      similarityGiven = true;
      ++i;
    } else if (args[i].starts_with("--")) {
      return UsageError("unknown option '" + args[i] + "' for groups");
    } else if (source.empty()) {
      source = args[i];
    } else {
      return UsageError("groups takes one SOURCE");
    }
  }
  if (source.empty()) return UsageError("usage: ostrel-cli groups SOURCE [--similarity 0-100] [--no-subfolders] [--json]");
  if (!similarityGiven) similarity = OstrelImport::GetSimilarity();
  const int threshold = OstrelPhotos::SimilarityThreshold(similarity);

  OstrelPhotos::ScanOptions options;
  options.IncludeSubfolders = subfolders;
  options.IncludeVideo = false;
  const bool device = source.starts_with("mtpdir|");
  OstrelPhotos::ScanResult scan = device ? OstrelImport::ScanPortableFolder(source, options)
                                         : OstrelPhotos::ScanLocalFolder(source, options);
  if (scan.Status != OstrelPhotos::ScanStatus::Ok) {
    std::fprintf(stderr, "ostrel-cli: '%s' could not be scanned (%s, error %u)\n", JsonSafeText(source).c_str(),
                 OstrelPhotos::ScanStatusName(scan.Status), scan.ErrorCode);
    return kExitErrors;
  }
  std::vector<OstrelPhotos::PhotoItem>& items = scan.Items;
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return OstrelPhotos::ComparePhotoItems(a, b, false);
  });

  // Device files are hashed from leased local copies in the portable cache; the leases keep the
  // copies from being trimmed until the hashes are done.
  std::vector<OstrelImport::LocalFileLease> leases;
  leases.reserve(items.size());
  std::vector<OstrelPhotos::HashInput> inputs;
  inputs.reserve(items.size());
  for (const auto& item : items) {
    std::string readable = item.Path;
    if (device) {
      leases.push_back(OstrelImport::ResolveLocalPath(item));
      readable = leases.back().Available ? leases.back().LocalPath : std::string();
    }
    inputs.push_back({readable, item.Kind != OstrelPhotos::FileKind::Video && OstrelPhotos::PictureFromPreview(item.Extension),
                       item.Kind == OstrelPhotos::FileKind::Video});
  }
  const auto hashes = OstrelPhotos::ComputeFileVisualHashes(inputs);
  int status = scan.Partial ? kExitErrors : kExitOk;
  PrintSkipped(scan);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!hashes[i] && !inputs[i].isVideo) {
      std::fprintf(stderr, "ostrel-cli: could not hash '%s'\n", JsonSafeText(items[i].Path).c_str());
      status = kExitErrors;
    }
  }
  const auto groups = OstrelPhotos::BuildSimilarityGroups(hashes, threshold);

  if (json) {
    nlohmann::ordered_json out;
    out["threshold"] = threshold;
    auto& list = out["groups"] = nlohmann::ordered_json::array();
    for (const auto& g : groups) {
      nlohmann::ordered_json j;
      j["start"] = g.start;
      j["count"] = g.count;
      std::vector<std::string> paths;
      for (uint32_t k = 0; k < g.count; ++k) paths.push_back(items[g.start + k].Path);
      PutNames(j, "paths", paths);
      list.push_back(std::move(j));
    }
    std::printf("%s\n", out.dump().c_str());
    return status;
  }
  for (const auto& g : groups) {
    std::printf("%u %s\n", g.count, ShownPath(items[g.start].Path).c_str());
    for (uint32_t k = 1; k < g.count; ++k) std::printf("  %s\n", ShownPath(items[g.start + k].Path).c_str());
  }
  return status;
}

}  // namespace OstrelCli
