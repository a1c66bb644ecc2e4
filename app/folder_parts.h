#pragma once
// The window's folder parts: the three Browse buttons (the folder browser and what a choice does
// to the boxes and settings), the naming button, and what the source box does with cards and
// cameras: those there when the window opens and those that come and go while it is open, each
// listed by its label (a mounted volume's entry reads as its label, its mount point the tip).
// These are the window's own slots; the composition (window_parts.cpp) connects them.
#include <string>

#include "app/main_window.h"

namespace OstrelImport {

class PathComboBox;
class SourceWatch;
struct SourceChange;

// A volume or device appeared: its entries come back (or are listed as just connected), and a
// window with nothing usable selected takes it as its source and scans it.
// atStart: already there when the window opened (listed by its label alone); scan: the source is
// scanned here when it becomes (or comes back as) the selected one.
void SourceAppeared(MainWindow& window, const SourceChange& source, bool atStart, bool scan);
// Every source entry's text and tool tip from what the watch knows now.
void RelabelSources(MainWindow& window);
// A volume or device went away: its entries are marked gone (never-chosen ones removed), and
// the gallery is emptied when the selected source was on it.
void SourceGone(MainWindow& window, const SourceChange& source);
// The user picked an entry in the source box: a just-connected one is stored from now on.
void SourceActivated(MainWindow& window, int index);
// The source list opens: the window marks entries by whether their folder exists; a volume that
// went away may leave its empty mount point behind, so the marks of gone entries are put back
// after it. A camera another program held may have been let go since: the watch looks again.
void RemarkGoneSources(PathComboBox* box, SourceWatch& watch);
// Choosing a camera another program holds says so, with what to do, instead of scanning it:
// true when the current source is such a camera (the gallery is emptied and the dialog shown).
bool ExplainHeldSource(MainWindow& window, const SourceWatch& watch);

// Opens the folder browser for a box (not while settings apply, the window closes or an import
// runs); a choice goes to AcceptBrowsedPath. The source's include-subfolders box shows the
// context's choice and a change goes to the window (IncludeSubfoldersChosen).
void BrowseFor(MainWindow& window, BrowseTarget target);
void OpenFolderNaming(MainWindow& window);

// What a choice in the browser does: the path is appended to the target's list setting unless
// an entry equals it exactly, becomes the target's current setting, is added to (or found in)
// the box and selected; for the source the post-import rule is applied and the source scanned,
// for the destination the free space and commands are refreshed.
void AcceptBrowsedPath(MainWindow& window, BrowseTarget target, const std::string& path);

}  // namespace OstrelImport
