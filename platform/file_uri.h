#pragma once
// file:// URIs of local paths, byte for byte: a path travels between programs (the desktop, the
// file manager, a second start of Ostrel) as a URI, and a name that is not UTF-8 must arrive as
// the same bytes.
#include <string>

namespace OstrelImport {

// A local path from a "file://" URI ("file:///a%20b" or "file://localhost/a%20b"), each %XX
// decoded to its byte; empty when the text is not a file URI of this machine or would decode
// to a NUL.
std::string LocalPathFromFileUri(const std::string& uri);

// The file URI of an absolute path, every byte outside the unreserved set percent-encoded, so
// any path travels as plain ASCII (D-Bus strings must be UTF-8; a file name need not be).
std::string FileUriFromLocalPath(const std::string& path);

}  // namespace OstrelImport
