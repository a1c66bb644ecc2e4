#pragma once
// The window's folder parts: the three Browse buttons (the folder browser and what a choice does
// to the boxes and settings), the naming button, and the source box's watch over cards and
// cameras: those there when the window opens and those that come and go while it is open, each
// listed by its label (a mounted volume's entry reads as its label, its mount point the tip).
#include <string>

#include "app/main_window.h"

namespace OstrelImport {

// Fills the window's BrowseClicked and FolderNamingClicked hooks (unless a test set them) and
// starts the source watch as a child of the window.
void ComposeFolderParts(MainWindow& window);

// What a choice in the browser does: the path is appended to the target's list setting unless
// an entry equals it exactly, becomes the target's current setting, is added to (or found in)
// the box and selected; for the source the post-import rule is applied and the source scanned,
// for the destination the free space and commands are refreshed.
void AcceptBrowsedPath(MainWindow& window, BrowseTarget target, const std::string& path);

}  // namespace OstrelImport
