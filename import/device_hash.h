#pragma once
// The hash of a file as its storage device holds it, for proving a copy: the page cache may
// still hold the bytes that were written, so reading through it proves nothing about the medium.
#include <string>

namespace OstrelImport {

// SHA-256 (64 lowercase hex digits) of the file's bytes as read from the storage device: the
// file's cached pages are dropped first and the file is streamed with read-ahead; should any
// page stay cached (someone maps it), the file is read with direct I/O instead, where the file
// system allows it. Reading and hashing overlap. The same answers as Sha256OfFile otherwise:
// empty when the path is not a regular file (after following links) or cannot be read.
std::string Sha256OfFileOnDevice(const std::string& path);

}  // namespace OstrelImport
