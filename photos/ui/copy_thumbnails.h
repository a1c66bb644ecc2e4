#pragma once
// The shared thumbnail cache's "large" entries for the copies an import made, so that file
// managers show the new photos at once (photos/shared_thumbnails.h). Each copy's picture comes
// from the decoder pool: its smallest embedded picture that is at least 256 wide, else the file
// (a JPEG) or its full embedded preview (a raw file). A copy that cannot be shown gets no entry,
// never a picture saying so.
//
// Blocking; call it off the UI thread. keepGoing is read before each file (the window closing
// stops it between files).
#include <atomic>
#include <string>
#include <vector>

namespace OstrelImport {

// Returns how many entries were written.
size_t WriteCopyThumbnails(const std::vector<std::string>& copies, const std::atomic<bool>& keepGoing);

}  // namespace OstrelImport
