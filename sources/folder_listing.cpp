/*
 * Works on one folder level at a time: a listing reads the folder's entries, sorts out directories
 * and links to directories, drops links that would loop, sorts the rows, and only then probes each
 * row for subfolders of its own. Renaming looks at both paths first and moves afterwards, because
 * one folder can answer to two spellings. There is no shared state and failures come back as
 * values, so the calls can be made in any order.
 */
#include "sources/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sources/local_scan.h"

namespace OstrelImport {
namespace {

// Owns the directory stream so that early returns close it. The stream is null when opendir fails,
// so callers test get() before reading. Copying is deleted because two owners would close one
// stream twice.
class Dir {
 public:
  explicit Dir(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~Dir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An empty string stands for a path that does not resolve; callers test for it before comparing.
// realpath allocates its result here, hence the free.
std::string RealPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// a is b or a folder above b (both resolved).
bool IsSameOrAbove(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // The root needs its own case: for "/" and "/home" the test below would look for a second slash
  // at index 1 and find 'h'.
  if (a == "/") return true;
  // The slash test keeps siblings apart: "/a/b" is a prefix of both "/a/bc" and "/a/b/c", but only
  // the second has '/' at index 4.
  return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

enum class EntryKind { Other, Directory, LinkToDirectory };

// Trusts d_type where the file system fills it in and pays for a stat only on DT_UNKNOWN or a
// link. An entry that cannot be examined counts as Other, so it is passed over.
EntryKind KindOf(DIR* dir, const dirent* entry) {
  unsigned char type = entry->d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return EntryKind::Other;
    }
    // DT_REG here only means "neither directory nor link"; devices and pipes land on it too.
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR) return EntryKind::Directory;
  if (type != DT_LNK) return EntryKind::Other;
  struct stat target {};
  // Flag 0 follows the link, so this looks at the target. A dangling link fails and becomes Other.
  if (::fstatat(::dirfd(dir), entry->d_name, &target, 0) != 0) return EntryKind::Other;
  return S_ISDIR(target.st_mode) ? EntryKind::LinkToDirectory : EntryKind::Other;
}

// Compares bytes exactly, unlike lstat on a case-folding file system, which finds other spellings
// too. RenameFolder relies on that difference.
bool HasEntryNamed(const std::string& folder, const std::string& name) {
  Dir dir(folder);
  if (dir.get() == nullptr) return true;  // cannot tell: assume a clash
  while (const dirent* entry = ::readdir(dir.get())) {
    if (name == entry->d_name) return true;
  }
  return false;
}

}  // namespace

std::string ChildPath(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

bool HasSubdirectories(const std::string& path) {
  Dir dir(path);
  if (dir.get() == nullptr) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    if (KindOf(dir.get(), entry) != EntryKind::Other) return true;
  }
  return false;
}

std::vector<TreeFolderEntry> ListSubfolders(const std::string& path,
                                            const std::atomic<bool>* cancel) {
  std::vector<TreeFolderEntry> entries;
  std::string resolvedSelf;  // computed once, and only when a link needs it
  {
    // The inner scope closes this stream before the second pass opens one for each row.
    Dir dir(path);
    if (dir.get() == nullptr) return entries;
    while (const dirent* entry = ::readdir(dir.get())) {
      // Stopping here returns rows unsorted and with HasSubfolders still false.
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return entries;
      if (IsDotOrDotDot(entry->d_name)) continue;
      const EntryKind kind = KindOf(dir.get(), entry);
      if (kind == EntryKind::Other) continue;
      TreeFolderEntry row;
      row.Name = entry->d_name;
      row.Path = ChildPath(path, row.Name);
      if (kind == EntryKind::LinkToDirectory) {
        if (resolvedSelf.empty()) resolvedSelf = RealPathOf(path);
        const std::string target = RealPathOf(row.Path);
        // Listing "/p/a", a link that resolves to "/p" is left out, while one to "/p/b" is kept
        // under its own path inside "/p/a".
        if (target.empty() || resolvedSelf.empty() || IsSameOrAbove(target, resolvedSelf)) {
          continue;
        }
      }
      entries.push_back(std::move(row));
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TreeFolderEntry& a, const TreeFolderEntry& b) {
                     const int order = OstrelPhotos::CompareNamesIgnoringCase(a.Name, b.Name);
                     // "DCIM" and "dcim" fold to the same name, so the byte comparison decides and
                     // puts "DCIM" first.
                     return order != 0 ? order < 0 : a.Name < b.Name;
                   });
  for (TreeFolderEntry& row : entries) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
    row.HasSubfolders = HasSubdirectories(row.Path);
  }
  return entries;
}

std::string UniqueChildPath(const std::string& parent, const std::string& name) {
  struct stat st {};
  std::string candidate = ChildPath(parent, name);
  // Only ENOENT means free; with any other error the name counts as taken. lstat makes a dangling
  // link count as taken too. The name is not reserved, so it can still be taken before the caller
  // uses it.
  if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  for (int n = 2; n <= 999; ++n) {
    candidate = ChildPath(parent, name + " (" + std::to_string(n) + ")");
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return {};
}

bool CreateFolder(const std::string& path) {
  return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

FolderRenameResult RenameFolder(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return FolderRenameResult::Failed;
  if (from == to) return FolderRenameResult::Unchanged;
  struct stat old {};
  // lstat does not follow links, so a link to a folder is refused as a source.
  if (::lstat(from.c_str(), &old) != 0 || !S_ISDIR(old.st_mode)) return FolderRenameResult::Failed;
  struct stat existing {};
  const bool taken = ::lstat(to.c_str(), &existing) == 0;
  // On a case-folding file system the new spelling finds the folder itself: that is a rename
  // of its own name, not a clash. FUSE file systems may give each spelling its own inode
  // number, so a name that no entry of the folder carries exactly counts as the folder too.
  bool itself = taken && existing.st_dev == old.st_dev && existing.st_ino == old.st_ino;
  if (taken && !itself) {
    // Example: "/m/trip" to "/m/Trip" has equal parents "/m" and names that fold alike. If the
    // listing of "/m/" has no exact "Trip", lstat found "trip" under its other spelling, and the
    // move may go on.
    const size_t fromSlash = from.find_last_of('/');
    const size_t toSlash = to.find_last_of('/');
    if (fromSlash != std::string::npos && toSlash != std::string::npos &&
        from.compare(0, fromSlash, to, 0, toSlash) == 0 &&
        OstrelPhotos::CompareNamesIgnoringCase(from.substr(fromSlash + 1),
                                               to.substr(toSlash + 1)) == 0) {
      itself = !HasEntryNamed(from.substr(0, fromSlash + 1), to.substr(toSlash + 1));
    }
  }
  if (taken && !itself) return FolderRenameResult::Exists;
  // When the target is the folder itself the no-replace call is skipped, since it would see an
  // existing target and answer EEXIST.
  if (!itself) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return FolderRenameResult::Renamed;
    }
    if (errno == EEXIST) return FolderRenameResult::Exists;
    // These three errors are taken to mean that the flag is not supported; any other ends the
    // rename.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FolderRenameResult::Failed;
    // No RENAME_NOREPLACE here (FUSE, FAT): the name was checked free just above.
    if (::lstat(to.c_str(), &existing) == 0) return FolderRenameResult::Exists;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? FolderRenameResult::Renamed
                                                 : FolderRenameResult::Failed;
}

}  // namespace OstrelImport
