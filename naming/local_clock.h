#pragma once
// The one place the naming engine reads the local wall clock, so tests can fix the moment.
#include <cstdint>
#include <functional>

namespace OstrelImport {

// Local date and time, fields as the calendar shows them (month 1-12, 24-hour clock).
struct LocalTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

// The current local time from the installed clock (the system's by default).
LocalTime CurrentLocalTime();

// Replaces the clock; an empty function restores the system clock. For tests.
void SetLocalClock(std::function<LocalTime()> clock);

}  // namespace OstrelImport
