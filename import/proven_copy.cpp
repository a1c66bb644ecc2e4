/*
 * Compares a file's attributes as recorded at copy time with what they are now, to decide whether
 * a source may be deleted. WhyNotStillProven looks the source up by name but opens each copy, and
 * returns the first reason found; an empty string means nothing stood in the way. File contents
 * are not read here.
 */
#include "import/proven_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/owned_fd.h"

namespace OstrelImport {

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity;
  if (!S_ISREG(info.st_mode)) return identity;
  identity.Device = static_cast<uint64_t>(info.st_dev);
  identity.Inode = static_cast<uint64_t>(info.st_ino);
  identity.Size = static_cast<uint64_t>(info.st_size);
  // Widened before multiplying, since 3 s in nanoseconds already exceeds 32 bits; 5 s and 20 ns
  // give 5000000020.
  identity.ModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.ChangedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return {};
  return IdentityOfStat(info);
}

FileIdentity IdentityOfOpenedFile(const std::string& path) {
  if (path.empty()) return {};
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat then finds it is no
  // regular file.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return {};
  return IdentityOfStat(info);
}

namespace {

std::string WhyCopyChanged(const ProvenFile& copy, const char* which) {
  if (copy.Path.empty() || !copy.Identity.Known()) return std::string(which) + " copy was never verified";
  const FileIdentity now = IdentityOfOpenedFile(copy.Path);
  // Also the answer for a copy that cannot be opened or is no longer a regular file.
  if (!now.Known()) return std::string(which) + " copy is gone";
  if (now != copy.Identity) return std::string(which) + " copy changed since it was verified";
  return {};
}

}  // namespace

std::string WhyNotStillProven(const ProvenCopy& proven, bool backupRequired) {
  if (proven.ContentSha256.empty()) return "no hash was proven";
  if (!proven.Source.Known()) return "the source was never identified";
  const FileIdentity source = IdentityOfPath(proven.Item.SourcePath);
  // A source already gone is the delete's own business (counted as gone); anything else
  // that is not the hashed file stays.
  if (source.Known() && source != proven.Source) return "the source changed since it was copied";
  if (std::string why = WhyCopyChanged(proven.Main, "the"); !why.empty()) return why;
  // When no backup is required, a missing or changed one does not hold the source back.
  if (backupRequired) {
    if (std::string why = WhyCopyChanged(proven.Backup, "the backup"); !why.empty()) return why;
  }
  return {};
}

// Duplicates are kept, so index i here matches proven[i].
std::vector<std::string> SourcePathsOf(const std::vector<ProvenCopy>& proven) {
  std::vector<std::string> paths;
  paths.reserve(proven.size());
  for (const ProvenCopy& p : proven) paths.push_back(p.Item.SourcePath);
  return paths;
}

}  // namespace OstrelImport
