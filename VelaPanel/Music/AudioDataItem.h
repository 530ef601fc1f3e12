// One audio file of the current playlist: its path, a title from its file
// name, and the metadata read when the track becomes the current one.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Media/MxpMetaData.h"
#include "Source/Runtime/RefPtr.h"

class AudioDataItem : public RefObject {
 public:
  explicit AudioDataItem(const std::wstring& path);
  ~AudioDataItem() override;

  std::wstring GetPath() const { return m_path; }
  // The metadata's title when it has one, else the file name without its
  // folder and suffix.
  std::wstring GetTitle();
  // The metadata's artist when it has one, else "Unknown artist".
  std::wstring GetArtist();
  std::wstring GetAlbum();
  uint32_t GetMediaClass();
  bool IsMetaDataParsed();
  // A copy of the metadata's numbers (duration, track, bitrate ...); its
  // text fields are null.
  MxpMetaData GetMetaDataNumbers();

  // Reads the file's metadata once; nothing for a null item or when it has
  // been read already.
  static void EnsureMetaData(const RefPtr<AudioDataItem>& item);

 private:
  static std::wstring TextOf(const wchar_t* field);

  plat::CriticalSection m_lock;  // guards the metadata record and its flag
  const std::wstring m_path;
  std::wstring m_title;
  bool m_parsed = false;
  uint32_t m_mediaClass = 1;
  MxpMetaData m_metaData{};
};
