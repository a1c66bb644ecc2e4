#pragma once
// The decoder worker's confinement, applied to itself before it reads its first request:
// resource limits the kernel enforces, no new privileges, and a seccomp filter.
//
// The filter is a deny list, because libjpeg-turbo, zlib and FFmpeg need ordinary memory, file
// reading and thread calls: it refuses starting programs (the process is killed), new processes
// (threads are allowed), sockets of any new kind, signals to other processes, opening files for
// writing or creating them, and every call that changes the file system or privileges (EPERM,
// so a library that tries degrades instead of crashing). Calls from another ABI (x32, i386) are
// refused outright.
#include <cstdint>

namespace OstrelDecoder {

// Address space (not under AddressSanitizer, whose shadow no limit fits), core files off, a few
// open files, and a hard processor-time ceiling.
bool ApplyResourceLimits(uint64_t addressSpaceBytes);

// Allows cpuSeconds more processor time from now (SIGXCPU, which ends the worker, past it).
void AllowProcessorTime(int cpuSeconds);

// PR_SET_NO_NEW_PRIVS and the seccomp filter. False when the kernel refuses either.
bool ApplySyscallFilter();

}  // namespace OstrelDecoder
