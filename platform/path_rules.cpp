/*
 * Compares paths by resolved text first and by file identity where text is not enough.
 * PathsOverlap passes both sides through ResolveComparablePath and tests for equality or
 * containment; FoldersOverlap then climbs the ancestors, comparing device and inode. Nothing is
 * cached, so an answer holds only for the links and mounts present at the call. The comparing
 * functions answer false for an empty path.
 */
#include "platform/path_rules.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace OstrelImport {

std::string NormalizePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // Skipping a slash that follows a slash turns "//a///b/" into "/a/b/"; the trim below then
    // leaves "/a/b", while "///" ends as "/".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

namespace {

// realpath() of an existing path, or empty.
std::string RealPath(const std::string& path) {
  // With a null buffer realpath() allocates the result, so it has to be released with free().
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                        &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string ResolveComparablePath(const std::string& path, bool /*isDirectory*/) {
  const std::string normalized = NormalizePath(path);
  if (normalized.empty()) return normalized;
  std::string resolved = RealPath(normalized);
  if (!resolved.empty()) return NormalizePath(resolved);

  // Resolve the deepest ancestor that exists and keep the missing tail as written. A tail that
  // walks back up ("..") cannot be placed without the file system, so it is left unresolved.
  std::string head = normalized;
  std::string tail;
  // Each round moves one name from head to tail. If /media/link points to /mnt/card, the missing
  // "/media/link/new/sub" reaches head "/media/link" with tail "new/sub" and gives
  // "/mnt/card/new/sub".
  while (true) {
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    const std::string name = head.substr(slash + 1);
    if (name == ".." || name == ".") return normalized;
    tail = tail.empty() ? name : name + "/" + tail;
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
    resolved = RealPath(head);
    if (!resolved.empty()) {
      // When the ancestor is "/", joining gives "//tail", which the normalizing collapses.
      return NormalizePath(resolved + "/" + tail);
    }
    if (head == "/") break;
  }
  return normalized;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  // The closing slash keeps "/a/bc" from counting as inside "/a/b".
  std::string prefix = folder;
  if (prefix.back() != '/') prefix.push_back('/');
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool PathsOverlap(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::string ra = ResolveComparablePath(a, true);
  const std::string rb = ResolveComparablePath(b, true);
  return ra == rb || IsInsideFolder(ra, rb) || IsInsideFolder(rb, ra);
}

namespace {

// Some folder from path (resolved) up to "/" is the folder described by target.
bool AtOrBelowIdentity(const std::string& path, const struct stat& target) {
  std::string dir = ResolveComparablePath(path, true);
  // A level that does not exist fails stat() and the climb simply goes on to its parent.
  while (!dir.empty()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      return true;
    }
    if (dir == "/") return false;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) return false;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  return false;
}

}  // namespace

bool FoldersOverlap(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (PathsOverlap(a, b)) return true;
  struct stat sa {}, sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0 && S_ISDIR(sa.st_mode);
  const bool hasB = ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  // Checked in both directions, since either folder may be the outer one; only an existing folder
  // has an identity to look for.
  return (hasB && AtOrBelowIdentity(a, sb)) || (hasA && AtOrBelowIdentity(b, sa));
}

bool SameFileIdentity(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace OstrelImport
