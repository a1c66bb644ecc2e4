#pragma once
// Error numbers the engine reports, kept stable across every subsystem and stored in reports.
// errno values are mapped once, here; anything unknown keeps its errno under a private bit.
#include <cstdint>

namespace OstrelImport {

constexpr uint32_t kErrorNotFound = 2;          // ENOENT
constexpr uint32_t kErrorPathNotFound = 3;      // ENOTDIR
constexpr uint32_t kErrorAccessDenied = 5;      // EACCES, EPERM
constexpr uint32_t kErrorWriteProtect = 19;     // EROFS: never retried
constexpr uint32_t kErrorDataError = 23;        // hash mismatch
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorGenFailure = 31;       // no better code exists
constexpr uint32_t kErrorSharingViolation = 32; // EBUSY, ETXTBSY
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorFileExists = 80;       // EEXIST
constexpr uint32_t kErrorDiskFull = 112;        // ENOSPC, EDQUOT
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorInvalidParameter = 87; // EINVAL
constexpr uint32_t kErrorFilenameTooLong = 206; // ENAMETOOLONG
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorCancelled = 1235;
constexpr uint32_t kErrnoBit = 0x20000000u;

// Maps an errno value to the engine's error number. 0 stays 0.
uint32_t MapErrno(int err);

// True when the number is one of the "busy" codes that a retry loop may wait out.
bool IsBusyError(uint32_t code);

}  // namespace OstrelImport
