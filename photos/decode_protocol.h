#pragma once
// The messages between the window and its decoder workers, over a SOCK_SEQPACKET socket pair:
// one request, one answer, each a fixed header (plus the path for a request) and, for bytes or
// pixels, a sealed memfd passed alongside (SCM_RIGHTS) so large data crosses without copying
// through the socket. Both sides check every length: the worker decodes untrusted bytes, so
// the window treats its answers as untrusted too.
//
// A large picture crosses another way when the window allows it: the worker keeps its pixels
// and answers with their address in its own memory, the window copies them out with
// process_vm_readv (a shared-memory file costs several times more per page to fill and map than
// the copy, which the full-size preview would pay), then sends a release so the worker frees
// them. The window can read its workers' memory, never the reverse: the worker's syscall filter
// refuses process_vm_readv, and a bad address only fails the copy.
//
// Bytes go the other way alike when the window can: every answer names the worker's input
// buffer, the window writes the next request's bytes there with process_vm_writev (the worker is
// between requests then, and touches that buffer only while it handles one), and the request says
// so instead of carrying a memfd. An address that does not take the write only sends those bytes
// through a memfd instead; whatever the worker names, the window writes into nothing but it (a
// child it has not reaped yet, so its process id cannot have passed to another process).
//
// Each worker also shares one page with the window (its fd 4 at start): the worker counts there
// every request it has taken off the socket, before it starts on it. A worker lost with fewer
// taken than the window sent died before it saw the request (killed while idle, say): its file is
// not to blame and is asked again of a new worker. A worker that lies about it buys its file one
// more try at most.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "photos/decode_request.h"

namespace OstrelPhotos {

constexpr uint32_t kRequestMagic = 0x4F535251;  // "OSRQ"
constexpr uint32_t kAnswerMagic = 0x4F534E41;   // "OSNA"
constexpr size_t kMaxRequestPath = 4096;

// RequestHeader.Flags: a picture of at least kInPlaceMinBytes may be answered by address.
constexpr uint16_t kMayAnswerInPlace = 1;
constexpr uint64_t kInPlaceMinBytes = 16ull << 20;
// RequestHeader.Want for the release of a picture answered in place; it has no answer.
constexpr uint8_t kWantRelease = 0;
// The worker's fd for the shared page of its taken-request count (a uint64_t at its start).
constexpr int kTakenCountFd = 4;
constexpr size_t kTakenPageSize = 4096;
// RequestHeader.Flags: the request's BytesLength bytes are at the start of the input buffer the
// worker's last answer named (no memfd comes with it).
constexpr uint16_t kBytesInPlace = 2;

struct RequestHeader {
  uint32_t Magic = kRequestMagic;
  uint8_t Want = 0;
  uint8_t Source = 0;
  uint16_t Flags = 0;
  int32_t Orientation = 1;
  int32_t MaxWidth = 0;
  uint32_t PathLength = 0;
  uint64_t BytesLength = 0;  // > 0: a memfd of that many bytes comes with the message, or kBytesInPlace
};

struct AnswerHeader {
  uint32_t Magic = kAnswerMagic;
  uint8_t Result = 0;
  uint8_t Orientation = 1;  // PreviewBytes: EXIF 1-8
  uint8_t Reserved[2] = {0, 0};
  uint32_t Width = 0;  // pixels: Width × Height × 4 bytes of BGRA in the memfd
  uint32_t Height = 0;
  uint64_t Hash = 0;
  // > 0: a memfd (pixels for a picture, encoded bytes for a still or a preview, encoded Exif
  // values for metadata)
  uint64_t PayloadLength = 0;
  uint64_t Address = 0;  // != 0: no memfd; the picture's PayloadLength bytes are at this address in the worker
  // Where the next request's bytes may be written in the worker, and how many fit (0: nowhere).
  uint64_t InputAddress = 0;
  uint64_t InputCapacity = 0;
};

// A memfd holding the bytes, sealed against any change; -1 on failure.
int SealedMemfd(const uint8_t* data, size_t size);

// Maps a received memfd read-only after checking it is sealed and exactly `size` bytes long.
// Nothing on failure. The mapping is released with the last copy of the returned pointer.
struct Mapping {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  std::shared_ptr<void> Owner;
};
Mapping MapSealed(int fd, size_t size);

// One message with an optional fd. Sends with MSG_NOSIGNAL (a dead peer is an error, not a
// SIGPIPE). Receive returns the message length, 0 at end of stream, -1 on error; a received fd
// is returned in *fd (-1 when none), close-on-exec.
bool SendPacket(int socket, const void* data, size_t size, int fd);
ssize_t ReceivePacket(int socket, void* data, size_t capacity, int* fd);

// Copies size bytes at address in process pid into out, in a few parallel parts for a large
// picture. False with errno set when any part could not be read whole (EPERM or ENOSYS: this
// system does not allow it; EFAULT or ESRCH: a bad address or a process gone).
bool ReadPeerMemory(pid_t pid, uint64_t address, uint8_t* out, size_t size);
// The same the other way: size bytes from data to address in process pid.
bool WritePeerMemory(pid_t pid, uint64_t address, const uint8_t* data, size_t size);

}  // namespace OstrelPhotos
