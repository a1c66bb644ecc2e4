#pragma once
// The two narrow seams through which the gallery gets pictures, so the image side (decoders,
// byte caches, video stills) plugs in without the gallery knowing how images are made.
//
// Tile images: once scrolling stops the gallery asks for the tiles in and near the visible range
// (visible first), stamped with the window's thumbnail epoch, and the image side answers later,
// on the UI thread, with Gallery::SetTileImage(path, epoch, image). The gallery finds the tile
// again by its path (never by a stored row number) and drops the answer when the epoch is stale
// (the gallery was cleared, a scan or an import started, the window closed) or the path is no
// longer in the gallery. A tile without an image shows its kind placeholder.
//
// Large preview: FocusPhoto hands the focused item and its focus generation to a FocusPreview,
// which shows it (and must drop its own late results when Gallery's focus generation moved on).
//
// Threads: every call in both directions happens on the UI thread. Lifetimes: the gallery does
// not own either object; whoever sets one keeps it alive until it is set to null or the gallery
// is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "sources/local_scan.h"

namespace OstrelImport {

// The text key a tile picture carries when it is a first, soft picture (an embedded thumbnail
// smaller than the tile at the screen's pixel ratio): the gallery asks for such a tile again at
// the next scroll stop while it is still in sight, and then gets its sharp picture.
inline constexpr char kSoftTileImageKey[] = "OstrelSoftTile";

struct TileImageRequest {
  std::string Path;  // the item's path (a local path or a "mtpfile|" device path)
  OstrelPhotos::FileKind Kind = OstrelPhotos::FileKind::Unknown;
  uint64_t Size = 0;          // the item's content fingerprint: size and modification time
  uint64_t ModifiedTime = 0;
  // Decode width in device pixels: the tile's width (108 filmstrip, 148 grid) times the view's
  // device pixel ratio, so that a tile on a high-density screen is decoded sharp.
  int Width = 0;
  int Height = 0;  // the tile's height in device pixels, for a decoder that wants a box
};

class TileImageSource {
 public:
  virtual ~TileImageSource() = default;
  // Tiles to load, the visible range first, then the tiles around it. Requests for paths whose
  // image the gallery already shows are never made, unless that image is soft (see
  // kSoftTileImageKey). A new call supersedes what is still pending.
  virtual void RequestTileImages(const std::vector<TileImageRequest>& visibleFirst,
                                 uint32_t epoch) = 0;
  // Forget every request not yet started (scrolling resumed, the gallery cleared, an import
  // started). Loads already running may still answer; their epoch decides.
  virtual void DropPending() = 0;
};

class FocusPreview {
 public:
  virtual ~FocusPreview() = default;
  // Show the large preview of item (index in the gallery list) for this focus generation.
  virtual void ShowFocused(const OstrelPhotos::PhotoItem& item, int index,
                           uint32_t focusGeneration) = 0;
  // Remove the preview image and stop a playing video (focus left the list, the gallery was
  // cleared, or the focused item is gone from a rebuilt list).
  virtual void Clear() = 0;
  // True while the preview shows an image or a video (focusing the same item again then only
  // refreshes the tiles).
  virtual bool ShowsContent() const = 0;
  // Escape in the preview view: leave the zoomed preview. True when something changed.
  virtual bool LeaveZoom() = 0;
};

}  // namespace OstrelImport
