#pragma once
// The application's settings keys, one typed accessor pair per key with its default, the list
// settings, the side-panel expander states and the start-up migrations.
//
// The key names and types are what users' existing settings files hold: never rename them.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace OstrelImport {

namespace SettingsKeys {
inline constexpr const char* kWindowMaximized = "WindowMaximized";
inline constexpr const char* kWindowWidth = "WindowWidth";
inline constexpr const char* kWindowHeight = "WindowHeight";
inline constexpr const char* kViewModeIndex = "ViewModeIndex";
inline constexpr const char* kSectionOrder = "SectionOrder";
inline constexpr const char* kCloseAfterTransfer = "CloseAfterTransfer";
inline constexpr const char* kFilterRaw = "FilterRaw";
inline constexpr const char* kFilterJpeg = "FilterJpeg";
inline constexpr const char* kFilterVideo = "FilterVideo";
inline constexpr const char* kExcludeDuplicates = "ExcludeDuplicates";
inline constexpr const char* kGroupSimilar = "GroupSimilar";
inline constexpr const char* kSimilarity = "Similarity";
inline constexpr const char* kSortOldestFirst = "SortOldestFirst";
inline constexpr const char* kIncludeSubfolders = "IncludeSubfolders";
inline constexpr const char* kDeleteAfterCopy = "DeleteAfterCopy";
inline constexpr const char* kClearCard = "ClearCard";
inline constexpr const char* kEjectCard = "EjectCard";
inline constexpr const char* kBackupEnabled = "BackupEnabled";
inline constexpr const char* kCreateSubfolder = "CreateSubfolder";
inline constexpr const char* kImportSourcePaths = "ImportSourcePaths";
inline constexpr const char* kLastDeviceId = "LastDeviceId";
inline constexpr const char* kImportDestinationPaths = "ImportDestinationPaths";
inline constexpr const char* kImportDestinationPath = "ImportDestinationPath";
inline constexpr const char* kBackupPaths = "BackupPaths";
inline constexpr const char* kBackupPath = "BackupPath";
inline constexpr const char* kAppLanguage = "AppLanguage";
inline constexpr const char* kSettingsSchemaVersion = "SettingsSchemaVersion";
inline constexpr const char* kGroupSimilarDefaultOffMigrated = "GroupSimilarDefaultOffMigrated";
inline constexpr const char* kFolderNamingPrefixCustom = "FolderNamingPrefixCustom";
inline constexpr const char* kFolderNamingPrefixText = "FolderNamingPrefixText";
inline constexpr const char* kFolderNamingSuffixCustom = "FolderNamingSuffixCustom";
inline constexpr const char* kFolderNamingSuffixText = "FolderNamingSuffixText";
inline constexpr const char* kFolderNamingLeftSeparator = "FolderNamingLeftSeparator";
inline constexpr const char* kFolderNamingMiddleToken = "FolderNamingMiddleToken";
inline constexpr const char* kFolderNamingRightSeparator = "FolderNamingRightSeparator";
inline constexpr const char* kFolderNamingDateFormat = "FolderNamingDateFormat";
inline constexpr const char* kFolderNamingNumberSeparator = "FolderNamingNumberSeparator";
inline constexpr const char* kFolderNamingTrailingNumber = "FolderNamingTrailingNumber";
inline constexpr const char* kFolderNamingNumberLength = "FolderNamingNumberLength";
inline constexpr const char* kFolderNamingOmitTrailingNumber = "FolderNamingOmitTrailingNumber";
inline constexpr const char* kFolderNamingIncrementTrailingNumber =
    "FolderNamingIncrementTrailingNumber";
inline constexpr const char* kFolderNamingLastSeriesDate = "FolderNamingLastSeriesDate";
inline constexpr const char* kFolderNamingLastSeriesBase = "FolderNamingLastSeriesBase";
// Expander keys are this prefix followed by the section name.
inline constexpr const char* kExpanderPrefix = "Expander.";
}  // namespace SettingsKeys

// Defaults used when a key is absent or holds another type.
namespace SettingsDefaults {
inline constexpr int32_t kWindowWidth = 1024;
inline constexpr int32_t kWindowHeight = 700;
inline constexpr int32_t kViewModeIndex = 1;
inline constexpr double kSimilarity = 80.0;
inline constexpr const char* kAppLanguage = "ru-RU";
inline constexpr int32_t kFolderNamingLeftSeparator = 3;
inline constexpr int32_t kFolderNamingMiddleToken = 1;
inline constexpr int32_t kFolderNamingRightSeparator = 3;
inline constexpr int32_t kFolderNamingDateFormat = 0;
inline constexpr int32_t kFolderNamingNumberSeparator = 0;
inline constexpr const char* kFolderNamingTrailingNumber = "000";
inline constexpr int32_t kFolderNamingNumberLength = 3;
inline constexpr bool kFolderNamingOmitTrailingNumber = true;
}  // namespace SettingsDefaults

// Window placement. The presence of WindowMaximized (HasKey) marks that a placement was saved.
// Width and height are stored as given: the window keeps them at or above 1024 x 700.
bool GetWindowMaximized();            // false
void SetWindowMaximized(bool value);
int32_t GetWindowWidth();             // 1024
void SetWindowWidth(int32_t value);
int32_t GetWindowHeight();            // 700
void SetWindowHeight(int32_t value);
int32_t GetViewModeIndex();           // 1
void SetViewModeIndex(int32_t value);

// Side panel: section order (a list of section names; empty when never saved) and expanders.
std::vector<std::string> GetSectionOrder();
void SetSectionOrder(const std::vector<std::string>& names);
std::string ExpanderStateKey(const std::string& name);  // "Expander." + name
bool GetExpanderState(const std::string& name);         // false
void SetExpanderState(const std::string& name, bool expanded);

// Main-window check boxes and the grouping slider.
bool GetCloseAfterTransfer();         // false
void SetCloseAfterTransfer(bool value);
bool GetFilterRaw();                  // true
void SetFilterRaw(bool value);
bool GetFilterJpeg();                 // true
void SetFilterJpeg(bool value);
bool GetFilterVideo();                // false
void SetFilterVideo(bool value);
bool GetExcludeDuplicates();          // false
void SetExcludeDuplicates(bool value);
bool GetGroupSimilar();               // false
void SetGroupSimilar(bool value);
double GetSimilarity();               // 80
void SetSimilarity(double value);
bool GetSortOldestFirst();            // false
void SetSortOldestFirst(bool value);
bool GetIncludeSubfolders();          // false
void SetIncludeSubfolders(bool value);
bool GetDeleteAfterCopy();            // false
void SetDeleteAfterCopy(bool value);
bool GetClearCard();                  // false
void SetClearCard(bool value);
bool GetEjectCard();                  // false
void SetEjectCard(bool value);
bool GetBackupEnabled();              // false
void SetBackupEnabled(bool value);
bool GetCreateSubfolder();            // false
void SetCreateSubfolder(bool value);

// Sources, destinations and backups.
// GetSourcePaths: the ImportSourcePaths list, no fallback.
std::vector<std::string> GetSourcePaths();
void SetSourcePaths(const std::vector<std::string>& paths);
// GetDestinationPaths: the ImportDestinationPaths list; when it is empty and the older single
// ImportDestinationPath is not, a list of just that path.
std::vector<std::string> GetDestinationPaths();
void SetDestinationPaths(const std::vector<std::string>& paths);
// GetBackupPaths: the same with BackupPaths and BackupPath.
std::vector<std::string> GetBackupPaths();
void SetBackupPaths(const std::vector<std::string>& paths);
std::string GetLastDeviceId();        // empty: a folder path or an "mtpdir|" path
void SetLastDeviceId(const std::string& value);
std::string GetImportDestinationPath();  // empty: the destination chosen last
void SetImportDestinationPath(const std::string& value);
std::string GetBackupPath();          // empty: the backup location chosen last
void SetBackupPath(const std::string& value);

// Interface language: "ru-RU" (default) or "en-US".
std::string GetAppLanguage();
void SetAppLanguage(const std::string& value);

// Folder naming template and series (meanings belong to naming/folder_naming.h).
bool GetFolderNamingPrefixCustom();   // false; its presence marks a saved template
void SetFolderNamingPrefixCustom(bool value);
std::string GetFolderNamingPrefixText();  // empty
void SetFolderNamingPrefixText(const std::string& value);
bool GetFolderNamingSuffixCustom();   // false
void SetFolderNamingSuffixCustom(bool value);
std::string GetFolderNamingSuffixText();  // empty
void SetFolderNamingSuffixText(const std::string& value);
int32_t GetFolderNamingLeftSeparator();   // 3
void SetFolderNamingLeftSeparator(int32_t value);
int32_t GetFolderNamingMiddleToken();     // 1
void SetFolderNamingMiddleToken(int32_t value);
int32_t GetFolderNamingRightSeparator();  // 3
void SetFolderNamingRightSeparator(int32_t value);
int32_t GetFolderNamingDateFormat();      // 0
void SetFolderNamingDateFormat(int32_t value);
int32_t GetFolderNamingNumberSeparator(); // 0
void SetFolderNamingNumberSeparator(int32_t value);
std::string GetFolderNamingTrailingNumber();  // "000", as stored (not filtered to digits)
void SetFolderNamingTrailingNumber(const std::string& value);
int32_t GetFolderNamingNumberLength();    // 3
void SetFolderNamingNumberLength(int32_t value);
bool GetFolderNamingOmitTrailingNumber();  // true
void SetFolderNamingOmitTrailingNumber(bool value);
bool GetFolderNamingIncrementTrailingNumber();  // false
void SetFolderNamingIncrementTrailingNumber(bool value);
std::string GetFolderNamingLastSeriesDate();  // empty
void SetFolderNamingLastSeriesDate(const std::string& value);
std::string GetFolderNamingLastSeriesBase();  // empty
void SetFolderNamingLastSeriesBase(const std::string& value);

// One-time migrations, run at every start before any other setting is read (safe to run
// twice; the second run writes nothing):
// 1. without the GroupSimilarDefaultOffMigrated marker: GroupSimilar = false, then the marker;
// 2. unless SettingsSchemaVersion holds an int32 above 0: SettingsSchemaVersion = 1.
void MigrateSettings();

}  // namespace OstrelImport
