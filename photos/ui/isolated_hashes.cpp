/*
 * Hashes photo files by running HashOne for each input through HashInputsWith; each call blocks on
 * one request to a shared decoder pool.
 */
#include "photos/ui/isolated_hashes.h"

#include <algorithm>
#include <thread>

#include "photos/decode_pool.h"
#include "photos/ui/display_image.h"

namespace OstrelImport {
namespace {

// As many workers as the hashing threads use at most (one less than the cores, see the gallery).
unsigned HashWorkers() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Four cores give 3 workers and sixteen give 8; a single or unknown core count gives 0, raised
  // to 1.
  return std::clamp(cores - 1, 1u, 8u);
}

OstrelPhotos::DecodePool& HashDecodePool() {
  // Built at the first hash and shared from then on; the language makes this initialization safe
  // when hashing threads race to it.
  static OstrelPhotos::DecodePool pool(DecoderProgramPath(), HashWorkers());
  return pool;
}

std::optional<OstrelPhotos::VisualHash> HashOne(const OstrelPhotos::HashInput& input) {
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::VisualHash;
  r.Source = input.isRaw ? OstrelPhotos::DecodeSource::RawFile : OstrelPhotos::DecodeSource::JpegFile;
  r.Path = input.path;
  const OstrelPhotos::PoolAnswer answer = HashDecodePool().Decode(r, input.path);
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return std::nullopt;
  return answer.Hash;
}

}  // namespace

std::vector<std::optional<OstrelPhotos::VisualHash>> ComputeIsolatedVisualHashes(
    const std::vector<OstrelPhotos::HashInput>& inputs, unsigned threads, const std::atomic<bool>* cancel) {
  // A request for 0 threads becomes 1.
  return OstrelPhotos::HashInputsWith(inputs, std::clamp<unsigned>(threads, 1, HashWorkers()), cancel, HashOne);
}

}  // namespace OstrelImport
