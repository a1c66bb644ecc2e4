/*
 * Turns a percentage setting into a bit-distance limit and splits an ordered list of hashes into
 * runs in one pass.
 */
#include "photos/similarity_groups.h"

#include <algorithm>
#include <cmath>

namespace OstrelPhotos {

int SimilarityThreshold(double similarity) {
  // A missing or corrupt setting reads as the default rather than an undefined conversion.
  if (std::isnan(similarity)) similarity = 80;
  const double s = std::clamp(std::round(similarity), 0.0, 100.0);
  // Rounds down, towards the stricter limit: 80 gives 20 * 64 / 100 = 12.8, so 12.
  const int t = static_cast<int>(std::floor((100 - s) * 64 / 100));
  return std::clamp(t, 0, 64);
}

std::vector<PhotoGroup> BuildSimilarityGroups(const std::vector<std::optional<VisualHash>>& hashes, int threshold) {
  std::vector<PhotoGroup> groups;
  if (hashes.empty()) return groups;
  groups.push_back({0, 1});
  for (uint32_t i = 1; i < hashes.size(); ++i) {
    PhotoGroup& last = groups.back();
    // When the run's first photo has no hash, the next one opens a new run.
    const auto& first = hashes[last.start];
    if (first && hashes[i] && HashDistance(*first, *hashes[i]) <= threshold) {
      ++last.count;
    } else {
      groups.push_back({i, 1});
    }
  }
  return groups;
}

}  // namespace OstrelPhotos
