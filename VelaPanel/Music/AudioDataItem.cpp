/*
 * Keeps the display texts and metadata of one audio file. The constructor derives a fallback title
 * from the path alone, and EnsureMetaData later reads the file and swaps the result in under
 * m_lock. The getters take the same lock and return copies, because that swap frees the record's
 * old strings.
 */
#include "VelaPanel/Music/AudioDataItem.h"

#include <algorithm>
#include <cstring>

#include "Source/Media/MxpParserUtils.h"
#include "Source/Strings/MxpStringTable.h"

namespace {
constexpr uint32_t kUnknownArtistId = 60056;
constexpr uint32_t kUnknownTitleId = 60057;
}  // namespace

AudioDataItem::AudioDataItem(const std::wstring& path) : m_path(path) {
  // Paths are passed whole: the device root in front may make them longer
  // than the 260 characters of the device's own paths.
  wchar_t buffer[kMxpMaxPath] = {};
  const int length = static_cast<int>(m_path.size());
  if (SUCCEEDED(MxpParserUtils::GetTitleFromFileName(m_path.c_str(), length, buffer))) {
    // Ends the text inside the buffer even if the call filled it completely.
    buffer[kMxpMaxPath - 1] = L'\0';
    m_title = buffer;
  } else {
    MxpStringTable::GetInstance()->GetString(m_title, kUnknownTitleId);
  }
}

AudioDataItem::~AudioDataItem() { MxpParserUtils::FreeMetaData(&m_metaData); }

std::wstring AudioDataItem::TextOf(const wchar_t* field) { return field != nullptr ? std::wstring(field) : L""; }

std::wstring AudioDataItem::GetTitle() {
  plat::Lock lock(m_lock);
  const std::wstring title = TextOf(m_metaData.title);
  // An empty title field counts as missing, just as a null one does.
  return title.empty() ? m_title : title;
}

std::wstring AudioDataItem::GetArtist() {
  plat::Lock lock(m_lock);
  std::wstring artist = TextOf(m_metaData.artist);
  if (artist.empty()) MxpStringTable::GetInstance()->GetString(artist, kUnknownArtistId);
  return artist;
}

std::wstring AudioDataItem::GetAlbum() {
  plat::Lock lock(m_lock);
  return TextOf(m_metaData.album);
}

uint32_t AudioDataItem::GetMediaClass() {
  plat::Lock lock(m_lock);
  return m_mediaClass;
}

bool AudioDataItem::IsMetaDataParsed() {
  plat::Lock lock(m_lock);
  return m_parsed;
}

MxpMetaData AudioDataItem::GetMetaDataNumbers() {
  plat::Lock lock(m_lock);
  MxpMetaData copy = m_metaData;
  // The struct copy duplicates pointers, not texts. They are cleared so that the caller holds none
  // that this item will free.
  copy.title = copy.album = copy.artist = copy.comment = copy.composer = copy.year = nullptr;
  copy.extraText[0] = copy.extraText[1] = nullptr;
  return copy;
}

void AudioDataItem::EnsureMetaData(const RefPtr<AudioDataItem>& item) {
  if (!item) return;
  if (item->IsMetaDataParsed()) return;
  // Parsed outside the lock (it reads the file), then taken in.
  MxpMetaData record{};
  uint32_t mediaClass = 0;
  MxpParserUtils::ParseMetaDataFromFile(item->m_path.c_str(), static_cast<int>(item->m_path.size()), &mediaClass,
                                        &record);
  plat::Lock lock(item->m_lock);
  // Two threads can both pass the first check and parse. The later one frees its own record and
  // keeps the stored one.
  if (item->m_parsed) {
    MxpParserUtils::FreeMetaData(&record);
    return;
  }
  MxpParserUtils::FreeMetaData(&item->m_metaData);
  // The strings now belong to the item, so `record` must not be freed here.
  item->m_metaData = record;
  item->m_mediaClass = mediaClass;
  item->m_parsed = true;
}
