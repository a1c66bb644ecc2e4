/*
 * Folds errno values into the engine's stable numbers through one switch, and classifies a failure
 * as busy from those numbers.
 */
#include "platform/errors.h"

#include <cerrno>

namespace OstrelImport {

uint32_t MapErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return kErrorNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ECANCELED: return kErrorOperationAborted;
    default: return kErrnoBit | static_cast<uint32_t>(err);
  }
}

// Expects a number from MapErrno, not a raw errno: EBUSY counts as busy only after it has become
// 32.
bool IsBusyError(uint32_t code) {
  return code == kErrorSharingViolation || code == kErrorLockViolation;
}

}  // namespace OstrelImport
