/*
 * Estimates speed and remaining time from samples of a running byte total, and formats sizes,
 * speeds and times for the interface language. Add keeps a sliding window of samples,
 * BytesPerSecond compares its two ends, and SecondsLeft divides the remaining bytes by that speed.
 */
#include "import/ui/transfer_rate.h"

#include <QLocale>
#include <cmath>

#include "common/ui/localized_strings.h"

namespace OstrelImport {
namespace {

// Below this span no speed is given, since a few milliseconds would make it jump.
constexpr int64_t kMinimumSpanMs = 1000;

QLocale InterfaceLocale() {
  const QString language = AppliedLanguage();
  return language.isEmpty() ? QLocale(QLocale::Russian) : QLocale(language);
}

}  // namespace

// bytes is the running total, not the amount since the last call. With a window of 5000 ms and a
// sample each second, adding the one at 6000 drops the one at 0 and keeps the one at 1000.
void TransferRate::Add(int64_t nowMs, uint64_t bytes) {
  if (!samples_.empty() && (bytes < samples_.back().Bytes || nowMs < samples_.back().Ms)) {
    // A total or clock that goes back starts a new measurement; the unsigned subtraction in
    // BytesPerSecond would wrap otherwise.
    samples_.clear();
  }
  samples_.push_back({nowMs, bytes});
  // Keep one sample at or before the window's start, so the span covers the whole window.
  while (samples_.size() > 2 && samples_[1].Ms <= nowMs - windowMs_) samples_.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const int64_t span = last.Ms - first.Ms;
  if (span < kMinimumSpanMs) return std::nullopt;
  return static_cast<double>(last.Bytes - first.Bytes) * 1000.0 / static_cast<double>(span);
}

// A speed exists only with two samples, so back() is valid below. At 2000000 bytes per second with
// 1000000 left, 0.5 is rounded up to 1 second.
std::optional<int64_t> TransferRate::SecondsLeft(uint64_t totalBytes) const {
  const std::optional<double> speed = BytesPerSecond();
  if (!speed || *speed <= 0.0) return std::nullopt;
  const uint64_t done = samples_.back().Bytes;
  const uint64_t left = totalBytes > done ? totalBytes - done : 0;
  return static_cast<int64_t>(std::ceil(static_cast<double>(left) / *speed));
}

QString FormatByteCount(uint64_t bytes) {
  const QLocale locale = InterfaceLocale();
  const double value = static_cast<double>(bytes);
  if (bytes < 1024) {
    return QString::number(bytes) + QLatin1Char(' ') +
           GetLocalizedString("ImportProgressUnitByte");
  }
  struct Unit {
    double Size;
    const char* Key;
    int Decimals;
  };
  const Unit units[] = {{1024.0, "ImportProgressUnitKilobyte", 1},
                        {1048576.0, "UnitMegabyte", 1},
                        {1073741824.0, "UnitGigabyte", 2}};
  const Unit* unit = &units[0];
  // Sizes ascend, so the last one that fits wins: 1572864 bytes becomes 1.5 in the megabyte unit.
  for (const Unit& u : units) {
    if (value >= u.Size) unit = &u;
  }
  return locale.toString(value / unit->Size, 'f', unit->Decimals) + QLatin1Char(' ') +
         GetLocalizedString(unit->Key);
}

QString FormatSpeed(double bytesPerSecond) {
  const uint64_t rate = bytesPerSecond > 0 ? static_cast<uint64_t>(std::llround(bytesPerSecond)) : 0;
  return FormatString1(GetLocalizedString("ImportProgressSpeedFormat"), FormatByteCount(rate));
}

QString FormatTimeLeft(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) {
    return FormatString1(GetLocalizedString("ImportProgressTimeLeftSeconds"),
                         QString::number(seconds));
  }
  // Rounds up, so 61 seconds gives 2 minutes, and 3541 seconds gives 60, told as 1 hour 0 minutes.
  const int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) {
    return FormatString1(GetLocalizedString("ImportProgressTimeLeftMinutes"),
                         QString::number(minutes));
  }
  return FormatString3(GetLocalizedString("ImportProgressTimeLeftHours"),
                       QString::number(minutes / 60), QString::number(minutes % 60), QString());
}

}  // namespace OstrelImport
