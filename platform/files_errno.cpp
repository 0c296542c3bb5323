#include "platform/files_errno.h"

#include <cerrno>

namespace halfcell::platform {

ErrorNumber ErrorNumberOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return err::kFileNotFound;
    case EBADF:
      return err::kBadFileNameOrNumber;
    case ENOTDIR:
      return err::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EIO:
      return err::kDeviceIoError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return err::kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    // A rename the file system cannot make (another mount under the name, no rename at all):
    // the file's fault, not the device's.
    case EXDEV:
    case ENOSYS:
      return err::kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
      return err::kBadFileName;
    case ENOMEM:
      return err::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    default:
      return err::kDeviceIoError;
  }
}

}  // namespace halfcell::platform
