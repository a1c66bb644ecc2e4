/*
 * Turns EXIF text, Unix seconds and file ticks into a LocalTime, or into nothing. Ticks are
 * reduced to Unix seconds, which go through localtime_r and FromTm, while EXIF text is cut into
 * fields directly; both routes end in IsPlausibleCaptureTime, so one calendar check decides.
 * ChooseCaptureTime then picks among the candidates and falls back to the clock.
 */
#include "naming/capture_date.h"

#include <ctime>

namespace OstrelImport {
namespace {

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1..12, since it indexes the table; the caller checks it first.
unsigned DaysIn(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Exactly `count` ASCII digits at `at`.
bool ReadDigits(const std::string& text, size_t at, size_t count, unsigned& out) {
  if (at + count > text.size()) return false;
  unsigned value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  out = value;
  return true;
}

std::optional<LocalTime> FromTm(const std::tm& tm) {
  // tm_year counts from 1900, so 124 is 2024. The range is checked before the cast to 16 bits,
  // which could wrap a far year into a plausible one.
  if (tm.tm_year + 1900 < 1 || tm.tm_year + 1900 > 9999) return std::nullopt;
  LocalTime time;
  time.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  time.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  time.Day = static_cast<uint16_t>(tm.tm_mday);
  time.Hour = static_cast<uint16_t>(tm.tm_hour);
  time.Minute = static_cast<uint16_t>(tm.tm_min);
  // A leap second shows as :60; the name needs no more than the minute's last second.
  time.Second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  if (!IsPlausibleCaptureTime(time)) return std::nullopt;
  return time;
}

}  // namespace

bool IsPlausibleCaptureTime(const LocalTime& t) {
  if (t.Year < 1 || t.Year > 9999 || t.Month < 1 || t.Month > 12) return false;
  // Runs after the month check, because DaysIn indexes by month. 2023-02-29 is refused against 28
  // days; 2024-02-29 passes.
  if (t.Day < 1 || t.Day > DaysIn(t.Year, t.Month)) return false;
  return t.Hour < 24 && t.Minute < 60 && t.Second < 60;
}

std::optional<LocalTime> ParseExifDateTime(const std::string& raw) {
  // Some writers pad the text with spaces or end it early after the date.
  std::string text = raw;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const auto dateSeparator = [&](size_t at) {
    return at < text.size() && (text[at] == ':' || text[at] == '-');
  };
  // The two separators must be the same: "2024-03-07" passes, "2024:03-07" does not.
  if (!ReadDigits(text, 0, 4, year) || !dateSeparator(4) || !ReadDigits(text, 5, 2, month) ||
      !dateSeparator(7) || text[7] != text[4] || !ReadDigits(text, 8, 2, day)) {
    return std::nullopt;
  }
  // Ten characters are the date alone and leave the time at 00:00:00. Otherwise exactly 19 are
  // required, which also keeps the fixed indexes below in bounds.
  if (text.size() != 10) {
    if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T') || !ReadDigits(text, 11, 2, hour) ||
        text[13] != ':' || !ReadDigits(text, 14, 2, minute) || text[16] != ':' ||
        !ReadDigits(text, 17, 2, second)) {
      return std::nullopt;
    }
  }
  LocalTime time{static_cast<uint16_t>(year),  static_cast<uint16_t>(month),
                 static_cast<uint16_t>(day),   static_cast<uint16_t>(hour),
                 static_cast<uint16_t>(minute), static_cast<uint16_t>(second)};
  if (!IsPlausibleCaptureTime(time)) return std::nullopt;
  return time;
}

std::optional<LocalTime> LocalTimeFromUnixSeconds(int64_t seconds) {
  // Year 9999 ends at 253402300799; anything past it (or before year 1) is no real capture.
  if (seconds == 0 || seconds > 253402300799LL || seconds < -62135596800LL) return std::nullopt;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&when, &tm) == nullptr) return std::nullopt;
  // The limits above are in UTC; a zone offset can still carry the local year to 0 or 10000, which
  // FromTm refuses.
  return FromTm(tm);
}

std::optional<LocalTime> LocalTimeFromFileTicks(uint64_t ticks) {
  if (ticks == 0) return std::nullopt;
  constexpr uint64_t kTicksPerSecond = 10000000ULL;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // The part below a second is dropped: 116444736019999999 ticks give 11644473601 - 11644473600 =
  // 1. The quotient stays below 2^41, so the signed cast cannot overflow.
  const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  if (seconds == 0) return std::nullopt;
  return LocalTimeFromUnixSeconds(seconds);
}

LocalTime ChooseCaptureTime(const std::optional<LocalTime>& fromFile,
                            const std::optional<LocalTime>& fromFileTime) {
  // Checked again because a LocalTime can be filled without the readers above; a default one, all
  // zeros, is passed over.
  if (fromFile && IsPlausibleCaptureTime(*fromFile)) return *fromFile;
  if (fromFileTime && IsPlausibleCaptureTime(*fromFileTime)) return *fromFileTime;
  return CurrentLocalTime();
}

}  // namespace OstrelImport
