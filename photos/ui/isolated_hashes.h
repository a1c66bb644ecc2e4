#pragma once
// Visual hashes of photo files made in decoder workers (photos/decode_pool.h) rather than in the
// window's process: the same answers as OstrelPhotos::ComputeFileVisualHashes, with the same
// inputs, order and cancelling, but a file that crashes or exhausts its decoder costs only its own
// hash. The workers are a pool of their own, so hashing a whole card never keeps tiles and the
// preview waiting for a worker; started by the hashing threads, they share those threads' lower
// priority.
//
// Blocking; safe on any thread.
#include <atomic>
#include <optional>
#include <vector>

#include "photos/visual_hash.h"

namespace OstrelImport {

std::vector<std::optional<OstrelPhotos::VisualHash>> ComputeIsolatedVisualHashes(
    const std::vector<OstrelPhotos::HashInput>& inputs, unsigned threads, const std::atomic<bool>* cancel = nullptr);

}  // namespace OstrelImport
