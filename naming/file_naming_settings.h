#pragma once
// The stored choices of date folders and file renaming, kept beside the folder naming template
// in the settings store, and the sequence that continues across imports.
#include <cstdint>
#include <string>

#include "naming/rename_template.h"

namespace OstrelImport {

namespace FileNamingKeys {
inline constexpr const char* kDateFolders = "DateFolders";                   // bool, false
inline constexpr const char* kDateFoldersYearFolder = "DateFoldersYearFolder";  // bool, false
inline constexpr const char* kRenameTemplate = "FileRenameTemplate";          // text, "" = keep names
inline constexpr const char* kRenameExtensionCase = "FileRenameExtensionCase";  // int 0..2, 0
inline constexpr const char* kRenameJobCode = "FileRenameJobCode";            // text, ""
inline constexpr const char* kRenameNextSequence = "FileRenameNextSequence";  // digits, "1"
}  // namespace FileNamingKeys

struct FileNamingSettings {
  bool DateFolders = false;
  bool YearFolder = false;
  std::string Template;  // empty: files keep their names
  ExtensionCase Extension = ExtensionCase::AsIs;
  std::string JobCode;
  uint64_t NextSequence = 1;  // at least 1
};

FileNamingSettings LoadFileNamingSettings();
// Writes every key but the stored sequence, which only a successful import moves.
void SaveFileNamingSettings(const FileNamingSettings& settings);
void SaveJobCode(const std::string& job);

// After a successful import that used {seq:N:stored} for `used` files: the next import goes on
// from there. Nothing is written for 0 or when the sum would not fit.
void AdvanceStoredSequence(uint64_t used);

}  // namespace OstrelImport
