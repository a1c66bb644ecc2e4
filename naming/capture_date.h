#pragma once
// A file's capture moment as the naming engine accepts it. Dates come from the files themselves
// (EXIF text, a video's header, a file time), which are outside input: every reader here checks
// the calendar and answers nothing rather than a strange date, so no date can ever put odd text
// into a folder or file name.
#include <cstdint>
#include <optional>
#include <string>

#include "naming/local_clock.h"

namespace OstrelImport {

// Year 1..9999, month 1..12, a day that exists in that month, hour < 24, minute and second < 60.
bool IsPlausibleCaptureTime(const LocalTime& time);

// "YYYY:MM:DD HH:MM:SS" as EXIF writes it (dashes are taken for the colons of the date, and the
// time may be missing). Anything else, or an impossible date such as year 0 or "0000:00:00",
// gives nothing.
std::optional<LocalTime> ParseExifDateTime(const std::string& text);

// Seconds since 1970-01-01 UTC, shown in local time (a video's creation time). Nothing for 0,
// which cameras write when the clock was never set, or for a moment outside the years 1..9999.
std::optional<LocalTime> LocalTimeFromUnixSeconds(int64_t seconds);

// A file time (100 ns ticks since 1601-01-01 UTC) in local time; nothing for 0.
std::optional<LocalTime> LocalTimeFromFileTicks(uint64_t ticks);

// The first of these that is plausible: the file's own capture time, its file time, now.
LocalTime ChooseCaptureTime(const std::optional<LocalTime>& fromFile,
                            const std::optional<LocalTime>& fromFileTime);

}  // namespace OstrelImport
