#pragma once
// Scanning a local folder tree for importable photos and videos, the record every scan produces,
// and the one display order of photo lists.
//
// Paths and names are the file system's byte strings, carried unchanged (never re-encoded), so a
// file whose name is not valid UTF-8 is still found, copied and deleted by its real name.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace OstrelPhotos {

enum class FileKind : int32_t {
  Raw = 0,      // ".nef", ".nrw" and every other camera raw format (".cr3", ".arw", ".dng", ...)
  Jpeg = 1,     // still pictures: ".jpg", ".jpeg", ".jpe", and HEIF (".heif", ".heic", ".hif", ".avif")
  Video = 2,    // ".mp4", ".mov", ".m4v", AVCHD (".mts", ".m2ts", ".m2t"), ".3gp", ".avi", ".mpg", ".mod", ".tod"
  Unknown = 3,  // only a record under construction; no scan emits it
};

// One importable file found on a source.
struct PhotoItem {
  std::string Path;       // listed folder (with trailing "/") + Name; "mtpfile|..." for a device file
  std::string Name;       // exactly as listed, letter case kept
  std::string Extension;  // from the last "." on, lower-cased, dot included; empty without a dot
  uint64_t Size = 0;
  uint64_t ModifiedTime = 0;  // 100-ns ticks since 1601-01-01 UTC
  FileKind Kind = FileKind::Unknown;
  bool AlreadyImported = false;  // set later by whoever consults the catalog
  std::string ImportedTo;        // with AlreadyImported: where the catalog says its copy went
  int64_t ImportedAt = 0;        // and when, seconds since 1970 (0 unknown)
};

// A file that belongs to an importable file beside it (its XMP, THM, WAV or GoPro LRV; see
// sidecars.h), as listed: Path = folder (with its trailing separator) + Name.
struct SidecarFile {
  std::string Path;
  std::string Name;
  uint64_t Size = 0;
  uint64_t ModifiedTime = 0;  // 100-ns ticks since 1601-01-01 UTC
};

struct Sidecar {
  SidecarFile File;
  std::vector<std::string> OwnerPaths;  // the Paths of the items it belongs to, at least one
};

struct ScanOptions {
  bool IncludeSubfolders = true;
  bool IncludeRaw = true;
  bool IncludeJpeg = true;
  bool IncludeVideo = true;
  // Read before each folder is listed; once set, the scan stops and answers Partial with what it
  // has. Must outlive the scan; may be null.
  const std::atomic<bool>* Cancel = nullptr;
};

enum class ScanStatus : int32_t {
  Ok = 0,
  EmptyPath = 1,
  NotFound = 2,
  NotADirectory = 3,
  AccessDenied = 4,
  Failed = 5,
};

// An entry the scan left out on purpose (it is there, but cannot be taken), with why.
struct SkippedEntry {
  std::string Path;    // as shown to the user
  std::string Reason;  // e.g. its name contains "\"
};

struct ScanResult {
  ScanStatus Status = ScanStatus::Ok;
  // The error behind Status; for Ok, the last error met while listing folders, or 0.
  uint32_t ErrorCode = 0;
  // At least one folder could not be listed, or its listing broke off; the rest is still here.
  bool Partial = false;
  // With a trailing "/" (a device folder: its shown path and "\"); first kMaxFailedFolders, in
  // the order met.
  std::vector<std::string> FailedFolders;
  std::vector<SkippedEntry> Skipped;       // entries left out (they make the result Partial too)
  std::vector<PhotoItem> Items;            // sorted by Name, case-insensitive, ascending
  // The sidecars of Items (never tiles of their own), in name order; sidecars whose owner is not
  // in Items are not listed.
  std::vector<Sidecar> Sidecars;
};

constexpr size_t kMaxFailedFolders = 16;

// The name's extension from its last "." to the end, ASCII letters lower-cased; empty without ".".
std::string ExtensionOf(std::string_view name);

// The importable kind for a lower-cased extension, or Unknown when it is not importable.
FileKind KindOfExtension(std::string_view lowerExtension);

// ".heif", ".heic", ".hif" or ".avif": a HEIF container, decoded by the HEIF reader rather than
// as a JPEG.
bool IsHeifExtension(std::string_view lowerExtension);

// Lists root and (with IncludeSubfolders) its subfolders breadth-first. Symbolic links are never
// followed below the root, each folder (by device and inode) is listed once, names beginning
// with "$" are skipped and dot-folders are entered. Failures come back as values; blocking, no
// shared state, safe on any thread.
ScanResult ScanLocalFolder(const std::string& root, const ScanOptions& options);

// Maps an engine error number to a scan status: 5 and 32 deny access, 2 and 3 are "not found",
// anything else is a failure.
ScanStatus ScanStatusFromError(uint32_t code);

// "NEF", "NRW" or "RAW"; "JPEG", "HEIF" (".heif", ".heic", ".hif") or "AVIF"; "VIDEO"; an em
// dash for Unknown.
std::string KindBadge(const PhotoItem& item);

// The display order: by ModifiedTime (newest first unless oldestFirst), equal times by Name
// ascending, case-insensitive.
bool ComparePhotoItems(const PhotoItem& a, const PhotoItem& b, bool oldestFirst);

// Compares two names with ASCII letters folded to lower case, byte by byte; <0, 0 or >0.
int CompareNamesIgnoringCase(std::string_view a, std::string_view b);

// Names of the enumerators as written in reports and JSON ("Raw", "NotFound", ...).
const char* FileKindName(FileKind kind);
const char* ScanStatusName(ScanStatus status);

}  // namespace OstrelPhotos
