/*
 * Turns name bytes, file times, byte counts and metadata strings into short display texts.
 * DisplayFileName walks its input once: Utf8SequenceLength decides how many bytes form a
 * character, and bytes that form none go to AppendHexEscape. PanelValue sends metadata through the
 * same path. The functions keep no state; unit names come from the localized strings.
 */
#include "photos/ui/display_text.h"

#include "settings/ui/localized_strings.h"

#include <QStringList>
#include <cstdio>
#include <ctime>

namespace OstrelImport {
namespace {

const QString kEmDash = QString(QChar(0x2014));

// Length of the valid UTF-8 sequence at p (1-4), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong two-byte forms, which is why the
  // check at the end needs no case for n == 2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the following bytes are read, so a name cut off inside a character is not read
  // past its end.
  if (left < n) return 0;
  // Each following byte adds its low six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
  // sign.
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

void AppendHexEscape(QString& out, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  out += QLatin1String(buffer);
}

}  // namespace

// For display only: a backslash in the name is kept as it is, so a name containing a backslash and
// an n looks like one with a line break, and the text cannot be turned back into the name.
QString DisplayFileName(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = p[i];
    if (c < 0x20 || c == 0x7F) {
      if (c == '\n') {
        out += QLatin1String("\\n");
      } else if (c == '\r') {
        out += QLatin1String("\\r");
      } else if (c == '\t') {
        out += QLatin1String("\\t");
      } else {
        AppendHexEscape(out, c);
      }
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceLength(p + i, bytes.size() - i);
    if (n == 0) {
      // Only this byte is escaped and the scan resumes at the next one, so good characters after a
      // broken sequence survive: E2 41 shows as \xE2A.
      AppendHexEscape(out, c);
      ++i;
      continue;
    }
    out += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(n));
    i += n;
  }
  return out;
}

QString FormatPanelDate(uint64_t ticks) {
  constexpr uint64_t kTicksPerSecond = 10000000ULL;
  constexpr int64_t kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01
  if (ticks == 0) return kEmDash;
  // The division comes before the change to signed, so the value fits and dates before 1970 become
  // negative instead of wrapping. 116444736000000000 ticks give 0, the start of 1970.
  const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return kEmDash;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04u %02u:%02u",
                static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min));
  return QString::fromLatin1(buffer);
}

QString FormatMegabytes(uint64_t bytes, const QString& unit) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return QString::fromLatin1(buffer) + QLatin1Char(' ') + unit;
}

QString FormatFileSize(uint64_t bytes) {
  if (bytes < 1024) {
    return QString::number(bytes) + QLatin1Char(' ') + GetLocalizedString("ImportProgressUnitByte");
  }
  const double value = static_cast<double>(bytes);
  struct Unit {
    double Size;
    const char* Key;
    const char* Format;
  };
  const Unit units[] = {{1024.0, "ImportProgressUnitKilobyte", "%.1f"},
                        {1048576.0, "UnitMegabyte", "%.1f"},
                        {1073741824.0, "UnitGigabyte", "%.2f"}};
  // The sizes ascend, so the last one reached wins: 3,000,000 bytes pass the first two and show as
  // 2.9 MB. The start value is always right, as smaller sizes have returned above.
  const Unit* unit = &units[0];
  for (const Unit& u : units) {
    if (value >= u.Size) unit = &u;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, unit->Format, value / unit->Size);
  return QString::fromLatin1(buffer) + QLatin1Char(' ') + GetLocalizedString(unit->Key);
}

QString ExposureSummary(const std::string& exposure, const std::string& aperture,
                        const std::string& iso) {
  // Joining a list leaves no stray gap where a part is missing.
  QStringList parts;
  if (!exposure.empty()) parts << QString::fromStdString(exposure);
  if (!aperture.empty()) parts << QString::fromStdString(aperture);
  if (!iso.empty()) parts << QStringLiteral("ISO ") + QString::fromStdString(iso);
  return parts.join(QStringLiteral("    "));
}

QString PanelValue(const std::string& text) {
  // Metadata comes from the file too, so it gets the same escaping as a name.
  return text.empty() ? kEmDash : DisplayFileName(text);
}

}  // namespace OstrelImport
