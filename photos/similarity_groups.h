#pragma once
// Runs of consecutive look-alike photos. Each photo is compared with the first photo of the
// current run (not with its neighbour), so a slow drift cannot chain a whole card together.
#include <cstdint>
#include <optional>
#include <vector>

#include "photos/visual_hash.h"

namespace OstrelPhotos {

struct PhotoGroup {
  uint32_t start = 0;
  uint32_t count = 1;
  bool operator==(const PhotoGroup&) const = default;
};

// The Hamming-distance threshold for a similarity setting (0-100, rounded and clamped):
// 100 -> 0, 80 -> 12, 0 -> 64.
int SimilarityThreshold(double similarity);

// Groups covering every photo in order. A photo without a hash (a video, or one that could not
// be hashed) never joins a group and ends the one before it.
std::vector<PhotoGroup> BuildSimilarityGroups(const std::vector<std::optional<VisualHash>>& hashes, int threshold);

}  // namespace OstrelPhotos
