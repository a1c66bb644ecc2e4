#pragma once
// The settings store: one typed value per key, kept in
// $XDG_CONFIG_HOME/Halvorn/Ostrel/settings.json and shared by the window and ostrel-cli.
//
// Every access reads the file afresh (nothing is cached, so a value written by another process
// is seen at once). A write takes an exclusive lock on "settings.lock" beside the file, reads the
// current values, replaces the one key and writes the whole file to a temporary file in the same
// folder, syncs it, renames it over and syncs the folder: a crash never leaves a half-written
// file, and two processes writing at once never lose each other's updates. Writing the value a
// key already holds changes nothing on disk. When settings.json is a symbolic link, the write
// goes to the file it leads to and the link stays.
//
// Reads never fail: an absent key, a value of another type, or a missing, empty, truncated or
// malformed file gives the caller's default (key by key where the file can still be salvaged).
// Anything in place of the file that is not a regular file (a FIFO, a device) is refused at once,
// never waited on: reads give the defaults and writes fail. Writes never throw: a failure prints
// "AppSettings: LocalSettings write failed\n" on standard error and leaves the file as it was.
// The next successful write replaces a damaged file whole, after keeping it as
// "settings.json.damaged-<YYYYmmdd-HHMMSS>" beside it and saying so in one line on standard error.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace OstrelImport {

// The four value types a setting can hold. Strings are byte strings (UTF-8 as a rule, but a
// path that is not valid UTF-8 is kept byte for byte).
using SettingValue = std::variant<bool, int32_t, double, std::string>;

// Full path of the settings file (the folder is not created here).
std::string SettingsFilePath();

// Typed reads: the stored value when the key holds exactly that type, else defaultValue.
bool ReadSettingBool(const std::string& key, bool defaultValue);
int32_t ReadSettingInt(const std::string& key, int32_t defaultValue);
double ReadSettingDouble(const std::string& key, double defaultValue);
std::string ReadSettingString(const std::string& key, const std::string& defaultValue);

// The stored value of any type, or nothing when the key is absent or unreadable.
std::optional<SettingValue> ReadSettingValue(const std::string& key);

// Typed writes (insert or replace). Never throw; a failure is reported on standard error only.
void WriteSettingBool(const std::string& key, bool value);
void WriteSettingInt(const std::string& key, int32_t value);
void WriteSettingDouble(const std::string& key, double value);
void WriteSettingString(const std::string& key, const std::string& value);

// The same write, telling the caller whether it reached the disk (for ostrel-cli's exit status).
// Prints the failure line like the others.
bool TryWriteSetting(const std::string& key, const SettingValue& value);

// True when the key holds a value of one of the four types; false on any error.
bool HasKey(const std::string& key);

// List-valued settings as one text: ["item","item"], with "\" put before every "\" and '"'
// inside an item. DecodeList ignores everything outside quotes and drops empty items.
std::string EncodeList(const std::vector<std::string>& items);
std::vector<std::string> DecodeList(const std::string& text);

}  // namespace OstrelImport
