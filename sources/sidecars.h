#pragma once
// Sidecars: small files a camera, phone or editor writes beside a photo or video, which belong to
// it and travel with it rather than being importable on their own:
//   - ".xmp" named after the file's base name ("IMG_0001.xmp") or after its whole name
//     ("IMG_0001.CR3.xmp", as editors write them);
//   - ".thm" (a video's or a raw file's thumbnail) and ".wav" (a voice memo) with the same base
//     name;
//   - ".lrv" (a GoPro's low-resolution copy) with the same base name, or a GoPro "GL" name beside
//     its "GX"/"GH" video ("GL010123.LRV" beside "GX010123.MP4"); GoPro ".thm" files use the
//     same base name as their video.
// Base names are compared ignoring ASCII letter case (cards are written upper case by cameras,
// lower case by some editors); only files in the same folder match. A sidecar may belong to more
// than one file (IMG_0001.CR3 and IMG_0001.JPG share IMG_0001.xmp). A sidecar without an owner
// is not listed: it stays where it is, and nothing ever deletes it.
//
// Pure functions on values; safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/local_scan.h"

namespace OstrelPhotos {

// ".xmp", ".thm", ".wav" or ".lrv" (lower-cased, dot included).
bool IsSidecarExtension(std::string_view lowerExtension);

// SidecarFile and Sidecar are declared in local_scan.h: a scan's result carries them.

// The candidates that belong to at least one item, each with its owners, in candidate order.
// Paths split at their last '/' for local paths; device pseudo-paths are compared the same way
// on their last "\".
std::vector<Sidecar> MatchSidecars(const std::vector<PhotoItem>& items, const std::vector<SidecarFile>& candidates);

// The sidecars of one item (by its Path), in the order given.
std::vector<const Sidecar*> SidecarsOf(const std::vector<Sidecar>& sidecars, const std::string& itemPath);

// The sidecars that may be deleted once the items in deletedPaths are gone: those every owner of
// which is among them. A sidecar one of whose owners stays is kept.
std::vector<const Sidecar*> SidecarsFreedBy(const std::vector<Sidecar>& sidecars,
                                            const std::vector<std::string>& deletedPaths);

}  // namespace OstrelPhotos
