#pragma once
// The portable cache's index, "mtp-cache-index.tsv" in the per-user data folder: one line per
// cached file, "<name>\t<last access>\r\n", the time in 100-ns ticks since 1601. It is written
// whole through "mtp-cache-index.tmp", synced, then renamed over, so a crash at any moment leaves
// either the old or the new index complete.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OstrelImport {

constexpr const char* kCacheIndexFileName = "mtp-cache-index.tsv";
constexpr const char* kCacheIndexTempName = "mtp-cache-index.tmp";
constexpr size_t kCacheIndexMaxEntries = 4096;
constexpr size_t kCacheIndexMaxLine = 320;
constexpr size_t kCacheIndexMaxName = 255;

using CacheIndexEntry = std::pair<std::string, uint64_t>;  // cache file name, last access

// 1 to 255 characters of "a"-"z", "A"-"Z", "0"-"9", "-", "." and "_".
bool IsCacheIndexName(std::string_view name);

// Reads folder/mtp-cache-index.tsv. A missing or unreadable file gives an empty list; malformed
// lines are skipped; at most 4,096 entries are read. A time too large for 64 bits throws
// std::out_of_range (the caller ends its load there).
std::vector<CacheIndexEntry> ReadCacheIndex(const std::string& folder);

// Writes the entries (invalid names and zero times left out) to folder/mtp-cache-index.tmp,
// syncs it and renames it over mtp-cache-index.tsv. False when writing failed (the temporary
// file stays; the old index is intact) or the rename failed (the temporary file is removed).
// Throws when the folder cannot be created.
bool WriteCacheIndex(const std::string& folder, const std::vector<CacheIndexEntry>& entries);

}  // namespace OstrelImport
