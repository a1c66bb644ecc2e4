/*
 * Typed access to the gallery-choosing settings, each call going straight to the settings store
 * with nothing cached here; setters write values unchecked, so the integer ranges are enforced on
 * reading.
 */
#include "settings/choosing_settings.h"

#include <string>

#include "settings/settings_store.h"

namespace OstrelImport {
namespace {

// An out-of-range value is replaced, not clamped: with limits 0 to 240 and fallback 0, a stored
// 300 reads as 0, not 240.
int32_t ReadInRange(const char* key, int32_t low, int32_t high, int32_t fallback) {
  const int32_t value = ReadSettingInt(key, fallback);
  return value < low || value > high ? fallback : value;
}

}  // namespace

int32_t GetPairImport() { return ReadInRange(SettingsKeys::kPairImport, 0, 2, 0); }
// A failed write is only logged by the store, so the caller isn't told.
void SetPairImport(int32_t value) { WriteSettingInt(SettingsKeys::kPairImport, value); }
bool GetAdvanceAfterMark() { return ReadSettingBool(SettingsKeys::kAdvanceAfterMark, false); }
void SetAdvanceAfterMark(bool value) { WriteSettingBool(SettingsKeys::kAdvanceAfterMark, value); }
bool GetShowFileNames() { return ReadSettingBool(SettingsKeys::kShowFileNames, true); }
void SetShowFileNames(bool value) { WriteSettingBool(SettingsKeys::kShowFileNames, value); }
int32_t GetShootGapMinutes() {
  return ReadInRange(SettingsKeys::kShootGapMinutes, 0, kMaxShootGapMinutes, 0);
}
void SetShootGapMinutes(int32_t value) { WriteSettingInt(SettingsKeys::kShootGapMinutes, value); }

}  // namespace OstrelImport
