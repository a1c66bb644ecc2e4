#pragma once
// The one way paths are compared for safety decisions (containment, overlap, same file).
// Linux file systems are case-sensitive, so nothing here folds case; paths are byte strings.
#include <string>

namespace OstrelImport {

// Collapses repeated "/" and removes trailing "/" (the root "/" keeps its one). Does not touch
// "." or ".." and does not consult the file system.
std::string NormalizePath(const std::string& path);

// Where the path really is: realpath() (links followed), normalized. When the path does not
// exist yet, its deepest existing ancestor is resolved and the rest appended, so a folder that
// is about to be created under a symbolic link still compares by its real location. Falls back
// to NormalizePath when nothing can be resolved. isDirectory is accepted for symmetry with
// callers that know what they are resolving; resolution is the same for both.
std::string ResolveComparablePath(const std::string& path, bool isDirectory);

// True when path lies strictly below folder by text (ordinal, case-sensitive). A folder is not
// inside itself. Neither argument is resolved: pass resolved paths for safety decisions.
bool IsInsideFolder(const std::string& path, const std::string& folder);

// True when the two folders, resolved, are the same or one contains the other.
bool PathsOverlap(const std::string& a, const std::string& b);

// PathsOverlap, and also by identity: one folder (or its deepest existing ancestor) lies at or
// below the other folder as the same (st_dev, st_ino), which catches a bind mount that shows one
// folder under a second path. A folder that does not exist yet is judged by its ancestors.
bool FoldersOverlap(const std::string& a, const std::string& b);

// True only when both paths can be stat()ed and name the same file (st_dev and st_ino equal):
// hard links and different spellings of one file agree; equal copies do not.
bool SameFileIdentity(const std::string& a, const std::string& b);

}  // namespace OstrelImport
