/*
 * Splits a list of capture times into shoots in one pass, comparing each time with its neighbour,
 * and picks the shoot that ends latest.
 */
#include "sources/shoot_split.h"

#include <algorithm>

namespace OstrelPhotos {

std::vector<Shoot> SplitIntoShoots(const std::vector<uint64_t>& times, uint64_t gapTicks) {
  std::vector<Shoot> shoots;
  for (size_t i = 0; i < times.size(); ++i) {
    const uint64_t t = times[i];
    if (!shoots.empty() && gapTicks != 0) {
      const uint64_t previous = times[i - 1];
      // Subtracting the smaller from the larger keeps the unsigned difference from wrapping: with
      // a gap of 100, times 500, 450, 300 split before 300.
      const uint64_t apart = t > previous ? t - previous : previous - t;
      if (apart > gapTicks) shoots.push_back(Shoot{i, 0, t, t});
    }
    if (shoots.empty()) shoots.push_back(Shoot{i, 0, t, t});
    Shoot& s = shoots.back();
    ++s.Count;
    s.Earliest = std::min(s.Earliest, t);
    s.Latest = std::max(s.Latest, t);
  }
  return shoots;
}

int NewestShoot(const std::vector<Shoot>& shoots) {
  int newest = -1;
  for (size_t i = 0; i < shoots.size(); ++i) {
    // The strict comparison lets the first-listed shoot win a tie.
    if (newest < 0 || shoots[i].Latest > shoots[static_cast<size_t>(newest)].Latest) {
      newest = static_cast<int>(i);
    }
  }
  return newest;
}

}  // namespace OstrelPhotos
