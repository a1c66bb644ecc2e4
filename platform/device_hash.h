#pragma once
// The hash of a file as its storage device holds it, for proving a copy: the page cache may
// still hold the bytes that were written, so reading through it proves nothing about the medium.
#include <string>

namespace OstrelImport {

// SHA-256 (64 lowercase hex digits) of the file's bytes as read from the storage device: read
// with direct I/O, around the page cache; where the file system has no direct I/O, the file's
// cached pages are dropped first and it is streamed with read-ahead (a page that someone maps
// stays cached and is then read from the cache). Reading and hashing overlap. The same answers
// as Sha256OfFile otherwise: empty when the path is not a regular file (after following links)
// or cannot be read.
std::string Sha256OfFileOnDevice(const std::string& path);

}  // namespace OstrelImport
