#pragma once
// The settings of choosing photos in the gallery: what a RAW+JPEG pair imports, whether marking
// a photo moves on to the next, file names under the grid's tiles and the gap that splits the
// gallery into shoots. Out-of-range stored values read as defaults. The marks filter is not
// stored: marks last only while the program runs, so a stored "picks only" would open on an
// empty gallery.
#include <cstdint>

namespace OstrelImport {

namespace SettingsKeys {
inline constexpr const char* kPairImport = "PairImport";              // int: 0 both, 1 raw, 2 picture
inline constexpr const char* kAdvanceAfterMark = "AdvanceAfterMark";  // bool
inline constexpr const char* kShowFileNames = "ShowFileNames";      // bool
inline constexpr const char* kShootGapMinutes = "ShootGapMinutes";  // int: 0 no shoots
}  // namespace SettingsKeys

inline constexpr int32_t kMaxShootGapMinutes = 240;

int32_t GetPairImport();  // 0
void SetPairImport(int32_t value);
bool GetAdvanceAfterMark();  // false
void SetAdvanceAfterMark(bool value);
bool GetShowFileNames();  // true
void SetShowFileNames(bool value);
int32_t GetShootGapMinutes();  // 0, at most kMaxShootGapMinutes
void SetShootGapMinutes(int32_t value);

}  // namespace OstrelImport
