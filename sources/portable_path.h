#pragma once
// Device folders and files have no local path, so they travel through the program (settings,
// scans, journal rows, cache names) as pseudo-paths:
//   "mtpdir|"  DeviceId "|" RelativePath [ "|" DisplayPath ]   a device folder
//   "mtpfile|" DeviceId "|" RelativePath                       a device file
// RelativePath joins the names below the device root with "\" (a stored format, so not "/").
// Every field is escaped, so a field never holds a raw "|". Pure string functions; text is UTF-8.
#include <string>
#include <string_view>

namespace OstrelImport {

constexpr std::string_view kPortableDirPrefix = "mtpdir|";
constexpr std::string_view kPortableFilePrefix = "mtpfile|";
constexpr char kPortableJoiner = '\\';

// Per UTF-16 code unit: letters, digits, space, "-", ".", "\" and "_" stay; every other unit
// becomes "%" and four upper-case hex digits (a|b%c -> a%007Cb%0025c).
std::string EncodePathField(std::string_view field);
// "%" followed by four hex digits (either case) becomes that code unit; anything else is kept.
std::string DecodePathField(std::string_view field);

struct PortableDirPath {
  bool Valid = false;
  std::string DeviceId;
  std::string DeviceName;    // DisplayPath up to its first "\"
  std::string RelativePath;  // empty for the device root
  std::string DisplayPath;   // for display only; DeviceId [+ "\" + RelativePath] when not stored
};

bool IsPortableDirPath(std::string_view path);   // begins with "mtpdir|" (case-sensitive)
bool IsPortableFilePath(std::string_view path);  // begins with "mtpfile|" (case-sensitive)

// The display field is appended only when displayPath is not empty.
std::string MakePortableDirPath(std::string_view deviceId, std::string_view relativePath,
                                std::string_view displayPath);
// Never a third field.
std::string MakePortableFilePath(std::string_view deviceId, std::string_view relativePath);

// Valid only with the prefix and at least two fields after it; extra fields are ignored.
PortableDirPath ParsePortableDirPath(std::string_view path);
// True only with the prefix and at least two fields after it.
bool ParsePortableFilePath(std::string_view path, std::string& deviceId, std::string& relativePath);

// The file name: the parsed RelativePath after its last "\"; empty when the path does not parse.
std::string PortableFileName(std::string_view path);
// DisplayPath of a valid "mtpdir|" path, else the path itself.
std::string PortableDisplayPath(std::string_view path);

// A device-supplied name may become part of a local path (a copy's file name, a cache name), so
// one that is empty, "." or "..", holds "/", "\" (the RelativePath joiner) or NUL, or is longer
// than a local file name may be is never used: scans leave such entries out.
bool IsUsableDeviceName(std::string_view name);

}  // namespace OstrelImport
