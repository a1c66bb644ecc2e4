// ostrel-decoder: decodes pictures for the window, one request at a time, over the socket it
// finds at fd 3 (see photos/decode_pool.h and photos/decode_protocol.h). Usage (by the window
// only): ostrel-decoder ADDRESS_SPACE_BYTES CPU_SECONDS_PER_REQUEST
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "photos/decode_protocol.h"
#include "photos/decode_request.h"
#include "photos/file_reader.h"
#include "photos/worker/sandbox.h"

using namespace OstrelPhotos;

namespace {

constexpr int kSocket = 3;

// A picture answered in place: its pixels stay here until the window has copied them.
DecodeAnswer held;
// Then its buffer is kept for the next full-size picture: faulting in a fresh ~100 MB each time
// costs more than the decode's own work on a busy machine. The kernel may take the pages back
// under memory pressure (MADV_FREE); a write before that just keeps them.
std::vector<uint8_t> warm;

// Where the window writes a request's bytes, named in every answer: all of it is this process's
// memory, and it is read only while a request is handled, never after its answer.
std::vector<uint8_t> input;

void NameInput(AnswerHeader& h) {
  h.InputAddress = input.empty() ? 0 : reinterpret_cast<uintptr_t>(input.data());
  h.InputCapacity = input.size();
}

void KeepWarm(std::vector<uint8_t> pixels) {
  warm = std::move(pixels);
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(warm.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(warm.data()) + warm.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
}

bool Answer(const DecodeAnswer& answer, DecodeWant want, bool inPlace) {
  AnswerHeader h;
  h.Result = static_cast<uint8_t>(answer.Result);
  h.Hash = answer.Hash;
  const uint8_t* payload = nullptr;
  size_t size = 0;
  std::vector<uint8_t> metadata;
  if (answer.Result == DecodeResult::Done && want == DecodeWant::Picture) {
    h.Width = answer.Image.width;
    h.Height = answer.Image.height;
    payload = answer.Image.pixels.data();
    size = answer.Image.pixels.size();
    if (inPlace && size >= kInPlaceMinBytes) {
      h.PayloadLength = size;
      h.Address = reinterpret_cast<uintptr_t>(payload);
      NameInput(h);
      return SendPacket(kSocket, &h, sizeof h, -1);
    }
  } else if (answer.Result == DecodeResult::Done && (want == DecodeWant::VideoStill || want == DecodeWant::PreviewBytes)) {
    payload = answer.Still.data();
    size = answer.Still.size();
    h.Orientation = static_cast<uint8_t>(answer.Orientation >= 1 && answer.Orientation <= 8 ? answer.Orientation : 1);
  } else if (answer.Result == DecodeResult::Done && want == DecodeWant::Metadata) {
    metadata = EncodeExifValues(answer.Metadata);
    payload = metadata.data();
    size = metadata.size();
  }
  int fd = -1;
  if (size > 0) {
    fd = SealedMemfd(payload, size);
    if (fd < 0) {
      h = AnswerHeader{};
      h.Result = static_cast<uint8_t>(DecodeResult::CannotShow);
      size = 0;
    }
  }
  h.PayloadLength = size;
  NameInput(h);
  const bool sent = SendPacket(kSocket, &h, sizeof h, fd);
  if (fd >= 0) close(fd);
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("ostrel-decoder is started by ostrel\n", stderr);
    return 2;
  }
  const uint64_t addressSpace = std::strtoull(argv[1], nullptr, 10);
  const int cpuSeconds = std::atoi(argv[2]);
  // The page the window reads how many requests this worker has taken from.
  void* takenPage = mmap(nullptr, kTakenPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, kTakenCountFd, 0);
  if (takenPage == MAP_FAILED) {
    std::fputs("ostrel-decoder: no shared page\n", stderr);
    return 3;
  }
  auto* taken = static_cast<uint64_t*>(takenPage);
  // Only the socket stays open: nothing the window held leaks in.
  close_range(kSocket + 1, ~0u, 0);
  // Few malloc arenas: each reserves 64 MiB of address space per thread otherwise, which the
  // address-space limit would count against the pictures.
  mallopt(M_ARENA_MAX, 2);
  if (!OstrelDecoder::ApplyResourceLimits(addressSpace) || !OstrelDecoder::ApplySyscallFilter()) {
    std::fputs("ostrel-decoder: cannot confine itself\n", stderr);
    return 3;
  }

  std::vector<uint8_t> packet(sizeof(RequestHeader) + kMaxRequestPath);
  for (;;) {
    int fd = -1;
    const ssize_t n = ReceivePacket(kSocket, packet.data(), packet.size(), &fd);
    if (n <= 0) return 0;  // the window closed its end
    RequestHeader h;
    if (static_cast<size_t>(n) < sizeof h) return 4;
    std::memcpy(&h, packet.data(), sizeof h);
    const bool bytesInPlace = (h.Flags & kBytesInPlace) != 0;
    if (h.Magic != kRequestMagic || h.PathLength > kMaxRequestPath ||
        static_cast<size_t>(n) != sizeof h + h.PathLength ||
        (bytesInPlace ? fd >= 0 || h.BytesLength == 0 || h.BytesLength > input.size()
                      : (h.BytesLength > 0) != (fd >= 0))) {
      return 4;
    }
    // Any message after an in-place answer means the window has its copy.
    if (!held.Image.pixels.empty()) {
      KeepWarm(std::move(held.Image.pixels));
      held = {};
    }
    if (h.Want == kWantRelease) continue;
    __atomic_store_n(taken, *taken + 1, __ATOMIC_RELEASE);  // before any work on it
    const bool inPlace = (h.Flags & kMayAnswerInPlace) != 0;
    std::vector<uint8_t> reuse;
    if (inPlace && h.Want == static_cast<uint8_t>(DecodeWant::Picture) && h.MaxWidth <= 0) {
      reuse = std::move(warm);
    } else if (warm.capacity() > 0) {
      // Anything else runs with the whole address-space limit, as it would without the buffer.
      std::vector<uint8_t>().swap(warm);
      malloc_trim(0);
    }
    DecodeRequest r;
    r.Want = static_cast<DecodeWant>(h.Want);
    r.Source = static_cast<DecodeSource>(h.Source);
    r.Orientation = h.Orientation;
    r.MaxWidth = h.MaxWidth;
    r.Path.assign(reinterpret_cast<const char*>(packet.data() + sizeof h), h.PathLength);
    size_t bytes = bytesInPlace ? h.BytesLength : 0;
    if (fd >= 0) {
      const Mapping m = MapSealed(fd, h.BytesLength);
      close(fd);
      if (m.Data == nullptr) return 4;
      // Grown to fit, so that the next bytes this large can be written straight in.
      if (input.size() < m.Size) {
        std::vector<uint8_t>().swap(input);
        SizeLargeBuffer(input, m.Size);
      }
      std::memcpy(input.data(), m.Data, m.Size);
      bytes = m.Size;
    }
    OstrelDecoder::AllowProcessorTime(cpuSeconds);
    DecodeAnswer answer = DecodeForRequest(r, bytes > 0 ? input.data() : nullptr, bytes, std::move(reuse));
    if (!Answer(answer, r.Want, inPlace)) return 0;
    if (inPlace && r.Want == DecodeWant::Picture && answer.Image.pixels.size() >= kInPlaceMinBytes) {
      held = std::move(answer);
      continue;
    }
    answer = {};
    // Give the picture's memory back between files, so one large preview does not leave the
    // worker holding its peak.
    malloc_trim(0);
  }
}
