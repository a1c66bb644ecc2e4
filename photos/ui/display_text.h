#pragma once
// Texts the gallery and the file-information panel show for a file. Pure functions.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace OstrelImport {

// A file name as bytes from the file system, made safe to show on one line: valid UTF-8 is kept,
// a byte that is not part of valid UTF-8 shows as \xNN, line breaks and tabs as \n, \r, \t and
// other control characters as \xNN, so no name can break a tile, a list or a screen reader line.
QString DisplayFileName(std::string_view bytes);

// "07.03.2024 14:05" (day, month, year, hour, minute in local time) for a file time in 100-ns
// ticks since 1601; an em dash when the time is 0 or cannot be converted.
QString FormatPanelDate(uint64_t ticks);

// "24.3 MB": bytes / 1,048,576 with one decimal, a space and the unit text.
QString FormatMegabytes(uint64_t bytes, const QString& unit);

// A file's size in the unit it is in: "512 B", "44.0 KB", "24.3 MB", "1.19 GB" (binary units;
// the unit texts are the interface's).
QString FormatFileSize(uint64_t bytes);

// "1/250    F5.6    ISO 400": the non-empty parts joined by four spaces.
QString ExposureSummary(const std::string& exposure, const std::string& aperture,
                        const std::string& iso);

// The panel shows an em dash for an empty value.
QString PanelValue(const std::string& text);

}  // namespace OstrelImport
