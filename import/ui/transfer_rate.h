#pragma once
// The speed of a running copy, smoothed over its last seconds, and the time it still needs; and
// how byte counts, speeds and times read in the interface language.
// TransferRate is a plain value: one owner, one thread.
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

namespace OstrelImport {

class TransferRate {
 public:
  // Speed is measured over this much of the most recent time.
  explicit TransferRate(int64_t windowMs = 5000) : windowMs_(windowMs) {}

  // The byte count reached at a moment (milliseconds of a steady clock). A count lower than the
  // last one starts over.
  void Add(int64_t nowMs, uint64_t bytes);

  // Bytes per second over the window; none until a second of copying has been seen.
  std::optional<double> BytesPerSecond() const;
  // Seconds until totalBytes at the current speed; none while the speed is unknown or zero.
  std::optional<int64_t> SecondsLeft(uint64_t totalBytes) const;

 private:
  struct Sample {
    int64_t Ms;
    uint64_t Bytes;
  };
  int64_t windowMs_;
  std::deque<Sample> samples_;
};

// "512 B", "1.5 KB", "12.3 MB", "1.25 GB" (binary multiples, the units of the window's other
// sizes), with the decimal separator of the interface language.
QString FormatByteCount(uint64_t bytes);
// "12.3 MB/s".
QString FormatSpeed(double bytesPerSecond);
// "About 40 s left", "About 3 min left", "About 2 h 5 min left".
QString FormatTimeLeft(int64_t seconds);

}  // namespace OstrelImport
