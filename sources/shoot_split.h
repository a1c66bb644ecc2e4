#pragma once
// Shoots: runs of photos taken close together. A list in time order (either direction) breaks
// into a new shoot wherever two neighbours are further apart than the gap, as a timeline of the
// card would show it. No Qt; plain values, any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OstrelPhotos {

struct Shoot {
  size_t Start = 0;  // first position in the list
  size_t Count = 0;
  uint64_t Earliest = 0;  // capture times, 100-ns ticks
  uint64_t Latest = 0;
};

constexpr uint64_t kTicksPerSecond = 10'000'000;

// times: one per list position, in list order. A gap of 0 puts every photo in one shoot. An
// empty list has no shoots.
std::vector<Shoot> SplitIntoShoots(const std::vector<uint64_t>& times, uint64_t gapTicks);

// The shoot with the latest capture time, or -1 when there is none.
int NewestShoot(const std::vector<Shoot>& shoots);

}  // namespace OstrelPhotos
