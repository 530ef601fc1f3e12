/*
 * Checks that a device path names a readable regular file and turns it into the URI that a media
 * graph plays.
 */
#include "Platform/Media/MediaFileSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/RegularFile.h"
#include "Platform/Media/GstHelpers.h"
#include "Platform/Media/MediaRuntime.h"

namespace plat {
namespace {

HRESULT ResultFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return HResultFromSystemError(kErrorFileNotFound);
    case ENOTDIR:
      return HResultFromSystemError(kErrorPathNotFound);
    case EACCES:
    case EPERM:
      return HResultFromSystemError(kErrorAccessDenied);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

}  // namespace

HRESULT MediaFileSource::Load(const std::wstring& path) {
  if (IsLoaded()) return E_UNEXPECTED;
  if (path.empty()) return E_INVALIDARG;
  if (!MediaRuntime::Initialize()) return E_FAIL;
  const std::string native = ToNativePath(path);
  const int fd = OpenRegularFile(native, O_RDONLY);
  if (fd < 0) {
    // Saved at once, since the logging below may change errno.
    const int error = errno;
    if (error == EISDIR || error == EINVAL) {
      PlatformLog("media: \"%s\" is not a file", native.c_str());
      return E_ACCESSDENIED;
    }
    PlatformLog("media: cannot open \"%s\" (errno %d)", native.c_str(), error);
    return ResultFromErrno(error);
  }
  ::close(fd);
  // The descriptor served only as a check; the pipeline opens the file again through this URI.
  std::string uri = gst::UriFromNativePath(native);
  if (uri.empty()) return E_FAIL;
  // Stored only after every check has passed, so a failed Load leaves the object unloaded and it
  // can be tried again, while a second Load after success gives E_UNEXPECTED.
  m_nativePath = native;
  m_uri = std::move(uri);
  return S_OK;
}

}  // namespace plat
