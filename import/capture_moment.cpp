/*
 * Turns the capture facts read from a file into one UTC tick count. An EXIF time that parses takes
 * precedence over the video time. With a valid offset it is converted by pure calendar arithmetic,
 * otherwise through mktime, so that result depends on the computer's time zone. Each path that
 * yields a time ends in TicksOfUnix, which moves the epoch from 1970 to 1601.
 */
#include "import/capture_moment.h"

#include <ctime>

#include "naming/capture_date.h"
#include "sources/portable_path.h"

namespace OstrelImport {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr uint64_t kTicksPerSecond = 10'000'000;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468
  // gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "+HH:MM" or "-HH:MM" in seconds east of UTC; nothing for anything else.
std::optional<int64_t> ParseOffset(const std::string& text) {
  if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
  for (size_t i : {1, 2, 4, 5}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const int hours = (text[1] - '0') * 10 + (text[2] - '0');
  const int minutes = (text[4] - '0') * 10 + (text[5] - '0');
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int64_t seconds = hours * 3600 + minutes * 60;
  return text[0] == '-' ? -seconds : seconds;
}

// The leading digits as a fraction of a second, in ticks ("5" is half a second).
uint64_t SubSecondTicks(const std::string& text) {
  uint64_t ticks = 0;
  uint64_t scale = kTicksPerSecond / 10;
  for (char c : text) {
    // Scale reaches 0 after seven digits, so "123456789" gives 1234567 ticks and the rest is
    // dropped.
    if (c < '0' || c > '9' || scale == 0) break;
    ticks += static_cast<uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  return ticks;
}

std::optional<uint64_t> TicksOfUnix(int64_t seconds, uint64_t extraTicks) {
  // An earlier moment would make the sum negative, and the unsigned cast would wrap it into a huge
  // tick count.
  if (seconds < -kSecondsFrom1601To1970) return std::nullopt;
  return static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond + extraTicks;
}

}  // namespace

std::optional<uint64_t> CaptureTicksOf(const OstrelPhotos::CaptureFacts& facts) {
  if (!facts.ExifDateTime.empty()) {
    const std::optional<LocalTime> local = ParseExifDateTime(facts.ExifDateTime);
    if (local) {
      const uint64_t fraction = SubSecondTicks(facts.ExifSubSeconds);
      if (const auto offset = ParseOffset(facts.ExifOffset)) {
        const int64_t wall = DaysFromCivil(local->Year, local->Month, local->Day) * 86400 +
                             local->Hour * 3600 + local->Minute * 60 + local->Second;
        // East of UTC is positive, so 12:00 at "+02:00" becomes 10:00 UTC.
        return TicksOfUnix(wall - *offset, fraction);
      }
      std::tm tm{};
      tm.tm_year = local->Year - 1900;
      tm.tm_mon = local->Month - 1;
      tm.tm_mday = local->Day;
      tm.tm_hour = local->Hour;
      tm.tm_min = local->Minute;
      tm.tm_sec = local->Second;
      tm.tm_isdst = -1;  // the zone's rule for that date, not today's
      const std::time_t unix = std::mktime(&tm);
      if (unix == static_cast<std::time_t>(-1)) return std::nullopt;
      return TicksOfUnix(static_cast<int64_t>(unix), fraction);
    }
  }
  // The converted local time is discarded; the call only tests whether the seconds can be used.
  if (facts.VideoCreationUnix && LocalTimeFromUnixSeconds(*facts.VideoCreationUnix)) {
    return TicksOfUnix(*facts.VideoCreationUnix, 0);
  }
  return std::nullopt;
}

std::optional<uint64_t> ReadCaptureTicks(const std::string& path) {
  if (path.empty() || IsPortableFilePath(path)) return std::nullopt;
  return CaptureTicksOf(OstrelPhotos::ReadCaptureFacts(path));
}

}  // namespace OstrelImport
