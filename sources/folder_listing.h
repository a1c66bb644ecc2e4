#pragma once
// Local folders for the folder browser: whether a folder has subfolders, its subfolders sorted
// for display, a free name for a new folder, and creating and renaming one.
//
// Everything here touches the file system and may block (a slow disk, a network mount): call it
// from a background thread, never the UI thread. Unreadable folders list as empty; nothing here
// throws. Paths and names are byte strings as the kernel gives them (not necessarily UTF-8).
#include <atomic>
#include <string>
#include <vector>

namespace OstrelImport {

// One row of the tree: the node's label, its full path, and whether it gets an expander.
struct TreeFolderEntry {
  std::string Name;
  std::string Path;
  bool HasSubfolders = false;
};

// parent + "/" + name, without doubling a "/" that parent already ends in.
std::string ChildPath(const std::string& parent, const std::string& name);

// True as soon as the folder holds a directory other than "." and "..". Hidden folders count,
// and so does a symbolic link to a directory (even one that loops back; ListSubfolders leaves
// such a link out, so its folder shows an expander that opens on nothing).
bool HasSubdirectories(const std::string& path);

// The folder's subdirectories, with Path = ChildPath(path, Name), sorted by Name with ASCII
// letters folded (ties by bytes), each with HasSubfolders = HasSubdirectories(Path). Hidden
// folders and names starting with "$" are listed. A symbolic link to a directory is listed (and
// can be opened through its own path) unless it resolves to the folder itself or to a folder
// above it, which would lead round in a loop; links that do not resolve are left out. A cancel
// flag, when given, is read between entries; a cancelled listing returns what it has.
std::vector<TreeFolderEntry> ListSubfolders(const std::string& path,
                                            const std::atomic<bool>* cancel = nullptr);

// ChildPath(parent, name) when nothing exists there, else the first free one of
// name + " (2)" ... name + " (999)"; empty when all of them are taken.
std::string UniqueChildPath(const std::string& parent, const std::string& name);

// Creates one folder (mode 0777 before the umask). False when it exists or cannot be made.
bool CreateFolder(const std::string& path);

enum class FolderRenameResult {
  Renamed,
  Unchanged,  // the new path equals the old one: nothing was moved
  Exists,     // something already exists at the new path; nothing was moved
  Failed,
};

// Moves a folder to a new path within the same parent. Never replaces anything that exists at
// the new path, even when it appears between the check and the move (RENAME_NOREPLACE where the
// file system has it). Paths are compared exactly: a new name that differs only in letter case
// is a real rename here, and where the file system folds case (exFAT, FAT) the new name already
// finds the same folder, which the move then keeps.
FolderRenameResult RenameFolder(const std::string& from, const std::string& to);

}  // namespace OstrelImport
