// A media file opened as the source of a media graph: what a source filter is
// to the graph. Loading checks that the file can be read; the graph then
// reads and decodes it.
#pragma once

#include <string>

#include "Platform/Core/Result.h"

namespace plat {

class MediaFileSource {
 public:
  MediaFileSource() = default;
  MediaFileSource(const MediaFileSource&) = delete;
  MediaFileSource& operator=(const MediaFileSource&) = delete;

  // Opens the file at the device path for reading and keeps its URI. S_OK;
  // the system error as a result when it cannot be opened (0x80070002 for a
  // missing file); E_ACCESSDENIED for a folder or another file that is not a
  // regular file (a named pipe, a device); E_INVALIDARG for an empty
  // path; E_UNEXPECTED when a file is loaded already.
  HRESULT Load(const std::wstring& path);

  bool IsLoaded() const { return !m_uri.empty(); }
  const std::string& Uri() const { return m_uri; }
  const std::string& NativePath() const { return m_nativePath; }

 private:
  std::string m_nativePath;
  std::string m_uri;
};

}  // namespace plat
