/*
 * Maps typed getters and setters onto a store of keyed values. Each getter hands the store a
 * fallback along with its key, and each setter writes straight through, so nothing is cached or
 * checked for range here. Lists travel as one encoded string, and two of them fall back to an
 * older key that held a single path. MigrateSettings changes stored values, so it belongs before
 * the first read of the settings it touches.
 */
#include "settings/app_settings.h"

#include <exception>

#include "platform/logger.h"

namespace OstrelImport {
namespace {

// The fallback text passes through DecodeList like a stored one, so a missing list needs no branch
// of its own.
std::vector<std::string> ReadList(const char* key) {
  return DecodeList(ReadSettingString(key, "[]"));
}

// A list with an older single value to fall back to.
std::vector<std::string> ReadListOrSingle(const char* listKey, const char* singleKey) {
  std::vector<std::string> items = ReadList(listKey);
  // A list with entries wins and the single value is not even read. A missing list and a stored
  // empty one look the same here, and both fall back.
  if (items.empty()) {
    std::string single = ReadSettingString(singleKey, "");
    // An empty single value is dropped, so callers get an empty list and not a list with one empty
    // path.
    if (!single.empty()) items.push_back(std::move(single));
  }
  return items;
}

}  // namespace

bool GetWindowMaximized() { return ReadSettingBool(SettingsKeys::kWindowMaximized, false); }
void SetWindowMaximized(bool value) { WriteSettingBool(SettingsKeys::kWindowMaximized, value); }
// The number comes back as stored; limits such as a smallest usable size are up to the caller. The
// same holds for the height.
int32_t GetWindowWidth() {
  return ReadSettingInt(SettingsKeys::kWindowWidth, SettingsDefaults::kWindowWidth);
}
void SetWindowWidth(int32_t value) { WriteSettingInt(SettingsKeys::kWindowWidth, value); }
int32_t GetWindowHeight() {
  return ReadSettingInt(SettingsKeys::kWindowHeight, SettingsDefaults::kWindowHeight);
}
void SetWindowHeight(int32_t value) { WriteSettingInt(SettingsKeys::kWindowHeight, value); }
// Not checked against the modes that exist, so a caller that indexes with it has to test the range
// first.
int32_t GetViewModeIndex() {
  return ReadSettingInt(SettingsKeys::kViewModeIndex, SettingsDefaults::kViewModeIndex);
}
void SetViewModeIndex(int32_t value) { WriteSettingInt(SettingsKeys::kViewModeIndex, value); }
bool GetCloseAfterTransfer() { return ReadSettingBool(SettingsKeys::kCloseAfterTransfer, false); }
void SetCloseAfterTransfer(bool value) {
  WriteSettingBool(SettingsKeys::kCloseAfterTransfer, value);
}
// This filter and the JPEG one fall back to true, the video one to false, so a store without these
// keys selects the first two only.
bool GetFilterRaw() { return ReadSettingBool(SettingsKeys::kFilterRaw, true); }
void SetFilterRaw(bool value) { WriteSettingBool(SettingsKeys::kFilterRaw, value); }
bool GetFilterJpeg() { return ReadSettingBool(SettingsKeys::kFilterJpeg, true); }
void SetFilterJpeg(bool value) { WriteSettingBool(SettingsKeys::kFilterJpeg, value); }
bool GetFilterVideo() { return ReadSettingBool(SettingsKeys::kFilterVideo, false); }
void SetFilterVideo(bool value) { WriteSettingBool(SettingsKeys::kFilterVideo, value); }
bool GetExcludeDuplicates() { return ReadSettingBool(SettingsKeys::kExcludeDuplicates, false); }
void SetExcludeDuplicates(bool value) { WriteSettingBool(SettingsKeys::kExcludeDuplicates, value); }
// The fallback agrees with what MigrateSettings writes, so a store without this key reads the same
// before and after the migration.
bool GetGroupSimilar() { return ReadSettingBool(SettingsKeys::kGroupSimilar, false); }
void SetGroupSimilar(bool value) { WriteSettingBool(SettingsKeys::kGroupSimilar, value); }
// Passed on unclamped, like the integers above.
double GetSimilarity() {
  return ReadSettingDouble(SettingsKeys::kSimilarity, SettingsDefaults::kSimilarity);
}
void SetSimilarity(double value) { WriteSettingDouble(SettingsKeys::kSimilarity, value); }
bool GetSortOldestFirst() { return ReadSettingBool(SettingsKeys::kSortOldestFirst, false); }
void SetSortOldestFirst(bool value) { WriteSettingBool(SettingsKeys::kSortOldestFirst, value); }
bool GetIncludeSubfolders() { return ReadSettingBool(SettingsKeys::kIncludeSubfolders, false); }
void SetIncludeSubfolders(bool value) { WriteSettingBool(SettingsKeys::kIncludeSubfolders, value); }
// Falls back to false, as GetClearCard and GetEjectCard do, so none of the three is on unless true
// was stored.
bool GetDeleteAfterCopy() { return ReadSettingBool(SettingsKeys::kDeleteAfterCopy, false); }
void SetDeleteAfterCopy(bool value) { WriteSettingBool(SettingsKeys::kDeleteAfterCopy, value); }
bool GetClearCard() { return ReadSettingBool(SettingsKeys::kClearCard, false); }
void SetClearCard(bool value) { WriteSettingBool(SettingsKeys::kClearCard, value); }
bool GetEjectCard() { return ReadSettingBool(SettingsKeys::kEjectCard, false); }
void SetEjectCard(bool value) { WriteSettingBool(SettingsKeys::kEjectCard, value); }
// Stored apart from the backup paths: true does not promise that a path is set.
bool GetBackupEnabled() { return ReadSettingBool(SettingsKeys::kBackupEnabled, false); }
void SetBackupEnabled(bool value) { WriteSettingBool(SettingsKeys::kBackupEnabled, value); }
bool GetCreateSubfolder() { return ReadSettingBool(SettingsKeys::kCreateSubfolder, false); }
void SetCreateSubfolder(bool value) { WriteSettingBool(SettingsKeys::kCreateSubfolder, value); }
std::string GetLastDeviceId() { return ReadSettingString(SettingsKeys::kLastDeviceId, ""); }
void SetLastDeviceId(const std::string& value) {
  WriteSettingString(SettingsKeys::kLastDeviceId, value);
}
// Reads the same key that GetDestinationPaths falls back to. While the list has entries, a change
// made here does not show there.
std::string GetImportDestinationPath() {
  return ReadSettingString(SettingsKeys::kImportDestinationPath, "");
}
void SetImportDestinationPath(const std::string& value) {
  WriteSettingString(SettingsKeys::kImportDestinationPath, value);
}
// The single key behind GetBackupPaths, in the same relation to its list as the destination path
// above.
std::string GetBackupPath() { return ReadSettingString(SettingsKeys::kBackupPath, ""); }
void SetBackupPath(const std::string& value) {
  WriteSettingString(SettingsKeys::kBackupPath, value);
}
// Falls back to a named default and not to empty text, so callers need no case for a language that
// was never chosen.
std::string GetAppLanguage() {
  return ReadSettingString(SettingsKeys::kAppLanguage, SettingsDefaults::kAppLanguage);
}
void SetAppLanguage(const std::string& value) {
  WriteSettingString(SettingsKeys::kAppLanguage, value);
}
// The switch and the text have separate keys, so turning the switch off leaves the text stored for
// the next time it is turned on.
bool GetFolderNamingPrefixCustom() {
  return ReadSettingBool(SettingsKeys::kFolderNamingPrefixCustom, false);
}
void SetFolderNamingPrefixCustom(bool value) {
  WriteSettingBool(SettingsKeys::kFolderNamingPrefixCustom, value);
}
// Empty both when nothing was stored and when empty text was; callers cannot tell the two apart.
std::string GetFolderNamingPrefixText() {
  return ReadSettingString(SettingsKeys::kFolderNamingPrefixText, "");
}
void SetFolderNamingPrefixText(const std::string& value) {
  WriteSettingString(SettingsKeys::kFolderNamingPrefixText, value);
}
// Independent of the prefix switch, and paired with its own text in the same way.
bool GetFolderNamingSuffixCustom() {
  return ReadSettingBool(SettingsKeys::kFolderNamingSuffixCustom, false);
}
void SetFolderNamingSuffixCustom(bool value) {
  WriteSettingBool(SettingsKeys::kFolderNamingSuffixCustom, value);
}
std::string GetFolderNamingSuffixText() {
  return ReadSettingString(SettingsKeys::kFolderNamingSuffixText, "");
}
void SetFolderNamingSuffixText(const std::string& value) {
  WriteSettingString(SettingsKeys::kFolderNamingSuffixText, value);
}
// This and the next naming choices are stored as bare numbers. Existing stores keep those numbers,
// so giving one a new meaning changes what users had chosen.
int32_t GetFolderNamingLeftSeparator() {
  return ReadSettingInt(SettingsKeys::kFolderNamingLeftSeparator,
                        SettingsDefaults::kFolderNamingLeftSeparator);
}
void SetFolderNamingLeftSeparator(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingLeftSeparator, value);
}
int32_t GetFolderNamingMiddleToken() {
  return ReadSettingInt(SettingsKeys::kFolderNamingMiddleToken,
                        SettingsDefaults::kFolderNamingMiddleToken);
}
void SetFolderNamingMiddleToken(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingMiddleToken, value);
}
int32_t GetFolderNamingRightSeparator() {
  return ReadSettingInt(SettingsKeys::kFolderNamingRightSeparator,
                        SettingsDefaults::kFolderNamingRightSeparator);
}
void SetFolderNamingRightSeparator(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingRightSeparator, value);
}
int32_t GetFolderNamingDateFormat() {
  return ReadSettingInt(SettingsKeys::kFolderNamingDateFormat,
                        SettingsDefaults::kFolderNamingDateFormat);
}
void SetFolderNamingDateFormat(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingDateFormat, value);
}
int32_t GetFolderNamingNumberSeparator() {
  return ReadSettingInt(SettingsKeys::kFolderNamingNumberSeparator,
                        SettingsDefaults::kFolderNamingNumberSeparator);
}
void SetFolderNamingNumberSeparator(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingNumberSeparator, value);
}
// Kept as text because leading zeros count: "007" would come back from an integer setting as 7.
std::string GetFolderNamingTrailingNumber() {
  return ReadSettingString(SettingsKeys::kFolderNamingTrailingNumber,
                           SettingsDefaults::kFolderNamingTrailingNumber);
}
void SetFolderNamingTrailingNumber(const std::string& value) {
  WriteSettingString(SettingsKeys::kFolderNamingTrailingNumber, value);
}
// Nothing here fits this length to the trailing number's text; changing one leaves the other as it
// was.
int32_t GetFolderNamingNumberLength() {
  return ReadSettingInt(SettingsKeys::kFolderNamingNumberLength,
                        SettingsDefaults::kFolderNamingNumberLength);
}
void SetFolderNamingNumberLength(int32_t value) {
  WriteSettingInt(SettingsKeys::kFolderNamingNumberLength, value);
}
// The one Boolean here whose fallback comes from SettingsDefaults; the others have theirs written
// in the getter.
bool GetFolderNamingOmitTrailingNumber() {
  return ReadSettingBool(SettingsKeys::kFolderNamingOmitTrailingNumber,
                         SettingsDefaults::kFolderNamingOmitTrailingNumber);
}
void SetFolderNamingOmitTrailingNumber(bool value) {
  WriteSettingBool(SettingsKeys::kFolderNamingOmitTrailingNumber, value);
}
bool GetFolderNamingIncrementTrailingNumber() {
  return ReadSettingBool(SettingsKeys::kFolderNamingIncrementTrailingNumber, false);
}
void SetFolderNamingIncrementTrailingNumber(bool value) {
  WriteSettingBool(SettingsKeys::kFolderNamingIncrementTrailingNumber, value);
}
// The date and the base of the last series are written by separate calls, so a stop between the
// two leaves a new value beside an old one.
std::string GetFolderNamingLastSeriesDate() {
  return ReadSettingString(SettingsKeys::kFolderNamingLastSeriesDate, "");
}
void SetFolderNamingLastSeriesDate(const std::string& value) {
  WriteSettingString(SettingsKeys::kFolderNamingLastSeriesDate, value);
}
std::string GetFolderNamingLastSeriesBase() {
  return ReadSettingString(SettingsKeys::kFolderNamingLastSeriesBase, "");
}
void SetFolderNamingLastSeriesBase(const std::string& value) {
  WriteSettingString(SettingsKeys::kFolderNamingLastSeriesBase, value);
}

// Returned as stored and not compared with the sections that exist, so a caller has to cope with
// unknown and absent names.
std::vector<std::string> GetSectionOrder() { return ReadList(SettingsKeys::kSectionOrder); }
void SetSectionOrder(const std::vector<std::string>& names) {
  // EncodeList has to remain the inverse of the DecodeList in ReadList, or stored lists become
  // unreadable.
  WriteSettingString(SettingsKeys::kSectionOrder, EncodeList(names));
}

// Each name gets a key of its own, the prefix followed by the name. Renaming an expander therefore
// starts it again from the fallback, and its old key stays behind.
std::string ExpanderStateKey(const std::string& name) {
  return SettingsKeys::kExpanderPrefix + name;
}
bool GetExpanderState(const std::string& name) {
  return ReadSettingBool(ExpanderStateKey(name), false);
}
void SetExpanderState(const std::string& name, bool expanded) {
  WriteSettingBool(ExpanderStateKey(name), expanded);
}

// Has no older single key, so an empty list stays empty.
std::vector<std::string> GetSourcePaths() { return ReadList(SettingsKeys::kImportSourcePaths); }
void SetSourcePaths(const std::vector<std::string>& paths) {
  WriteSettingString(SettingsKeys::kImportSourcePaths, EncodeList(paths));
}

// With an empty list and a single path "/photos" the result is one item, "/photos"; with a list of
// two paths it is those two.
std::vector<std::string> GetDestinationPaths() {
  return ReadListOrSingle(SettingsKeys::kImportDestinationPaths,
                          SettingsKeys::kImportDestinationPath);
}
// Writes only the list; kImportDestinationPath keeps its value and is set through
// SetImportDestinationPath.
void SetDestinationPaths(const std::vector<std::string>& paths) {
  WriteSettingString(SettingsKeys::kImportDestinationPaths, EncodeList(paths));
}

std::vector<std::string> GetBackupPaths() {
  return ReadListOrSingle(SettingsKeys::kBackupPaths, SettingsKeys::kBackupPath);
}
// Leaves the single kBackupPath untouched as well.
void SetBackupPaths(const std::vector<std::string>& paths) {
  WriteSettingString(SettingsKeys::kBackupPaths, EncodeList(paths));
}

// Can run at every start: the marker and the version number make the finished parts do nothing the
// second time.
void MigrateSettings() {
  try {
    // Grouping is switched off once in every store that lacks the marker; afterwards the
    // user's choice stays.
    if (!HasKey(SettingsKeys::kGroupSimilarDefaultOffMigrated)) {
      // Written before the marker on purpose: if this write throws, the marker is still missing
      // and the next run tries again. In the other order a failure here would leave grouping on
      // for good.
      WriteSettingBool(SettingsKeys::kGroupSimilar, false);
      WriteSettingBool(SettingsKeys::kGroupSimilarDefaultOffMigrated, true);
    }
    const std::optional<SettingValue> version =
        ReadSettingValue(SettingsKeys::kSettingsSchemaVersion);
    if (version) {
      // Only a positive int32_t counts as a version. A stored 2 is left alone, while 0, a value of
      // another type or no value at all leads to writing 1.
      if (const int32_t* number = std::get_if<int32_t>(&*version); number != nullptr && *number > 0)
        return;
    }
    WriteSettingInt(SettingsKeys::kSettingsSchemaVersion, 1);
  } catch (...) {
    // A failure is logged and goes no further, so the caller is not stopped by it. Both steps
    // share this try, so a failure in the first also puts off the version until the next run.
    DebugLine("AppSettings: LocalSettings write failed\n");
  }
}

}  // namespace OstrelImport
