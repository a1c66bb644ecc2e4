/*
 * Loads and saves the naming choices through the settings store, one key per field, with no copy
 * kept here. The sequence is stored as digits and has its own path: ParseSequence reads it, and
 * AdvanceStoredSequence takes the stored value afresh and writes the sum.
 */
#include "naming/file_naming_settings.h"

#include <limits>

#include "settings/settings_store.h"

namespace OstrelImport {
namespace {

uint64_t ParseSequence(const std::string& text) {
  uint64_t value = 0;
  // Nineteen digits at most, so the loop cannot overflow: 9999999999999999999 is under 2^64. Text
  // that is not plain digits, and 0, count as 1.
  if (text.empty() || text.size() > 19) return 1;
  for (const char c : text) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value == 0 ? 1 : value;
}

}  // namespace

FileNamingSettings LoadFileNamingSettings() {
  FileNamingSettings s;
  s.DateFolders = ReadSettingBool(FileNamingKeys::kDateFolders, false);
  s.YearFolder = ReadSettingBool(FileNamingKeys::kDateFoldersYearFolder, false);
  s.Template = ReadSettingString(FileNamingKeys::kRenameTemplate, "");
  const int32_t letterCase = ReadSettingInt(FileNamingKeys::kRenameExtensionCase, 0);
  s.Extension = letterCase == 1 ? ExtensionCase::Lower : letterCase == 2 ? ExtensionCase::Upper : ExtensionCase::AsIs;
  s.JobCode = ReadSettingString(FileNamingKeys::kRenameJobCode, "");
  s.NextSequence = ParseSequence(ReadSettingString(FileNamingKeys::kRenameNextSequence, "1"));
  return s;
}

void SaveFileNamingSettings(const FileNamingSettings& s) {
  WriteSettingBool(FileNamingKeys::kDateFolders, s.DateFolders);
  WriteSettingBool(FileNamingKeys::kDateFoldersYearFolder, s.YearFolder);
  WriteSettingString(FileNamingKeys::kRenameTemplate, s.Template);
  // Loading maps 1 to Lower, 2 to Upper and the rest to AsIs, so the enum's values must keep to
  // those numbers.
  WriteSettingInt(FileNamingKeys::kRenameExtensionCase, static_cast<int32_t>(s.Extension));
  WriteSettingString(FileNamingKeys::kRenameJobCode, s.JobCode);
}

void SaveJobCode(const std::string& job) { WriteSettingString(FileNamingKeys::kRenameJobCode, job); }

void AdvanceStoredSequence(uint64_t used) {
  // Read from the store, not handed in by the caller: with 41 stored and 3 used, 44 is written.
  const uint64_t next = LoadFileNamingSettings().NextSequence;
  // Stays within 19 digits, so it always reads back.
  if (used == 0 || next > 9999999999999999999ULL - used) return;
  WriteSettingString(FileNamingKeys::kRenameNextSequence, std::to_string(next + used));
}

}  // namespace OstrelImport
