#pragma once
// The readers take a path, so each input is written to an in-memory file and read back through
// /proc/self/fd: no disk traffic, and the readers' own open/pread path is what gets fuzzed.
#include <cstddef>
#include <cstdint>
#include <string>

const std::string& FuzzFilePath(const uint8_t* data, size_t size);
