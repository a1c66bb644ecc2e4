#pragma once
// Destination folder names: the user's naming template, the running number series that lets a
// trailing number advance from one import to the next, the folder-name check, the fallback name
// and the join of a destination root with the name.
//
// The template and series live in the settings store; nothing here keeps state between calls.
// All text is UTF-8.
#include <cstdint>
#include <string>

#include "naming/local_clock.h"

namespace OstrelImport {

// Separator codes: 0 "_", 1 "-", 2 " ", 3 or anything else: nothing.
// Middle tokens: 0 the number "1" padded to NumberLength, 1 the date, 2 date + joiner + hhmmss,
// anything else as 1.
struct NamingTemplate {
  std::string Prefix;                    // empty unless FolderNamingPrefixCustom
  std::string Suffix;                    // empty unless FolderNamingSuffixCustom
  int32_t LeftSeparator = 3;
  uint32_t MiddleToken = 1;
  int32_t RightSeparator = 3;
  int32_t DateFormat = 0;                // 0..14, anything else as 0
  int32_t NumberSeparator = 0;
  std::string TrailingNumber = "000";    // digits only
  int32_t NumberLength = 3;              // below 1 counts as 1
  bool OmitTrailingNumber = true;
  bool IncrementTrailingNumber = false;
};

// What the last advancing import remembered.
struct NamingSeries {
  std::string LastSeriesDate;
  std::string LastSeriesBase;
};

// Identifies a series: the date as YYYY-MM-DD and the template's base
// "Prefix|Left|Middle[|DateFormat]|Right|Suffix" (DateFormat only when Middle is not 0).
struct NamingSignature {
  std::string Date;
  std::string Base;
};

// The result handed to the import: Name is empty when no template was ever saved.
struct ImportFolderName {
  std::string Name;
  std::string SeriesDate;
  std::string SeriesBase;
  uint64_t Number = 0;  // 0 when there is no trailing number or it does not fit in 64 bits
};

// Which root ResolveTargetFolder is given: an empty destination root means the Pictures folder,
// an empty backup root means no backup.
enum class TargetRoot { Destination, Backup };

// Every character outside "0"-"9" dropped ("a1b2" -> "12").
std::string DigitsOnly(const std::string& text);

NamingTemplate LoadNamingTemplate();
NamingSeries LoadNamingSeries();

std::string FormatNamingDate(const LocalTime& time, int32_t dateFormat);
std::string ComposeMiddle(const NamingTemplate& tmpl, const LocalTime& time);
NamingSignature MakeNamingSignature(const NamingTemplate& tmpl, const LocalTime& time);
// The stored number, or "1" when increment is on and both the day and the template changed
// since the remembered series.
std::string ResolveTrailingNumber(const NamingTemplate& tmpl, const NamingSeries& series,
                                  const LocalTime& time);
std::string ComposeFolderName(const NamingTemplate& tmpl, const LocalTime& time,
                              const NamingSeries& series);

// What the import calls when it starts: reads the clock once and the settings.
ImportFolderName BuildImportFolderName();

// What the import calls after a successful run into the named folder: when increment is on,
// omit is off, seriesBase is not empty and 1 <= number <= 2^64-2, stores number+1, then the
// series date and base. Otherwise writes nothing.
void AdvanceNamingSeries(const std::string& seriesDate, const std::string& seriesBase,
                         uint64_t number);

// False for "", ".", "..", a leading space, a trailing space or ".", control characters, any of
// " * / : < > ? \ |, and the reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) as the
// stem before the first "." in any case. Such names also travel safely to FAT/exFAT cards.
bool IsValidFolderName(const std::string& text);

// "Ostrel_DD.MM.YYYY".
std::string DefaultJobName(const LocalTime& time);

// The folder an import writes to under one root: the root itself without createSubfolder;
// else root + "/" + name when name is a valid folder name, else root + "/" + DefaultJobName(now).
// The root is used as given. Empty when there is no root (see TargetRoot) or no Pictures folder.
std::string ResolveTargetFolder(const std::string& root, bool createSubfolder,
                                const std::string& name,
                                TargetRoot which = TargetRoot::Destination);

// The user's Pictures folder: `xdg-user-dir PICTURES` when that names a folder other than the
// home folder, else ~/Pictures; empty when no home folder is known.
std::string PicturesFolder();

}  // namespace OstrelImport
