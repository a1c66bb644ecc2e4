/*
 * Hands out local time from a replaceable function guarded by one mutex, and falls back to the
 * system clock when none is installed.
 */
#include "naming/local_clock.h"

#include <ctime>
#include <mutex>
#include <utility>

namespace OstrelImport {
namespace {

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<LocalTime()>& InstalledClock() {
  static std::function<LocalTime()> clock;
  return clock;
}

LocalTime SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  LocalTime result;
  // On failure the default goes back, so Month and Day are 0 in that case.
  if (::localtime_r(&now, &parts) == nullptr) return result;
  result.Year = static_cast<uint16_t>(parts.tm_year + 1900);
  result.Month = static_cast<uint16_t>(parts.tm_mon + 1);
  result.Day = static_cast<uint16_t>(parts.tm_mday);
  result.Hour = static_cast<uint16_t>(parts.tm_hour);
  result.Minute = static_cast<uint16_t>(parts.tm_min);
  // A leap second shows as 60 in tm but never in a folder name.
  result.Second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  return result;
}

}  // namespace

LocalTime CurrentLocalTime() {
  std::function<LocalTime()> clock;
  {
    const std::lock_guard<std::mutex> lock(ClockMutex());
    // Copied under the lock but called after its release, so a clock that itself calls
    // SetLocalClock does not deadlock on this non-recursive mutex.
    clock = InstalledClock();
  }
  return clock ? clock() : SystemLocalTime();
}

void SetLocalClock(std::function<LocalTime()> clock) {
  const std::lock_guard<std::mutex> lock(ClockMutex());
  InstalledClock() = std::move(clock);
}

}  // namespace OstrelImport
