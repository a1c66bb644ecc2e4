#pragma once
// A card folder of hostile files made byte by byte, with a few good pictures among them: what a
// corrupted or deliberately crafted card can hold, for the tests that show it in the window.
//
// Each file comes with what the window must make of it: its picture shown; the "cannot be shown"
// picture (damaged, over the decoding bound, or its decoder failed); no picture (the tile keeps
// its placeholder: a raw file without a usable preview, a video without a still, an empty file);
// or not listed at all (pipes, devices and links are never scanned).
#include <string>
#include <vector>

namespace OstrelPhotoTest {

enum class HostileExpect { Shown, CannotShow, NoPicture, NotListed };

struct HostileFile {
  std::string Name;
  HostileExpect Expect;
};

// Writes the files into card (created) and, for one video, a shared-cache thumbnail with a huge
// header into thumbnailFolder (the $XDG_CACHE_HOME/thumbnails the window will read). The good
// pictures are the newest, so they come first in the gallery; they are mostly green.
std::vector<HostileFile> MakeHostileCard(const std::string& card, const std::string& thumbnailFolder);

const char* HostileExpectName(HostileExpect expect);

}  // namespace OstrelPhotoTest
