/*
 * Maps (name, flags) pairs to textures and counts how often each was handed out. An insert starts
 * the count at one, a successful lookup adds one, and a decrease takes one away until the entry is
 * erased and the texture released. The count methods are given the texture and not its key, so
 * they search the map from end to end; that is unambiguous because an insert refuses a texture
 * another entry already holds. One lock guards the map and another the instance pointer.
 */
#include "Source/Textures/TextureCache.h"

#include <mutex>

#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpStringUtils.h"

namespace {
std::mutex g_instanceLock;
TextureCache* g_instance = nullptr;

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  MxpStringUtils::WStringToString(narrow, text);
  return narrow;
}
}  // namespace

TextureCache* TextureCache::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new TextureCache();
  return g_instance;
}

void TextureCache::Release() {
  TextureCache* instance;
  {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    instance = g_instance;
    g_instance = nullptr;
  }
  // Deleted after the instance lock is left, so the destructor's logging does not hold up a caller
  // of GetInstance.
  delete instance;
}

TextureCache::~TextureCache() {
  plat::Lock lock(m_lock);
  for (const auto& entry : m_entries) {
    MXP_LOG_ERROR(
        "TextureCache::~TextureCache(): Memory leak? Texture still left in cache:\r\nFilename:%s\r\ndwFlags:%d",
        Narrow(entry.first.first).c_str(), static_cast<int>(entry.first.second));
  }
  m_entries.clear();
}

std::map<TextureCache::Key, TextureCache::Entry>::iterator TextureCache::FindTexture(MxpUITexture* texture) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->second.texture == texture) return it;
  }
  return m_entries.end();
}

HRESULT TextureCache::GetTextureFromCache(const std::wstring& name, uint32_t flags, MxpUITexture** out) {
  if (out == nullptr) return E_INVALIDARG;
  plat::Lock lock(m_lock);
  const auto found = m_entries.find(Key(name, flags));
  if (found == m_entries.end()) return E_FAIL;
  // Takes m_lock a second time on this thread, so the lock must allow re-entry. Holding it across
  // both steps keeps the entry from being erased between the find and the count. On failure the
  // caller's pointer stays as it was.
  const HRESULT hr = IncreaseRefCountInCache(found->second.texture);
  if (SUCCEEDED(hr)) *out = found->second.texture;
  return hr;
}

HRESULT TextureCache::InsertTextureInCache(const std::wstring& name, uint32_t flags, MxpUITexture* texture) {
  if (texture == nullptr) return E_INVALIDARG;
  plat::Lock lock(m_lock);
  const Key key(name, flags);
  if (m_entries.count(key) != 0) {
    MXP_LOG_ERROR(
        "TextureCache::InsertTextureInCache(): File \"%s\" with flags \"%d\" already has a texture in cache\r\n",
        Narrow(name).c_str(), static_cast<int>(flags));
    return E_FAIL;
  }
  // Held under two keys, the texture would be destroyed while the other
  // entry still hands it out.
  const auto other = FindTexture(texture);
  if (other != m_entries.end()) {
    MXP_LOG_ERROR("TextureCache::InsertTextureInCache(): The texture for \"%s\" is already cached as \"%s\"\n",
                  Narrow(name).c_str(), Narrow(other->first.first).c_str());
    return E_FAIL;
  }
  // Takes over the caller's reference: nothing is added to the texture itself, and the Release in
  // DecreaseRefCountInCache gives that reference back.
  m_entries.emplace(key, Entry{1, texture});
  return S_OK;
}

HRESULT TextureCache::IncreaseRefCountInCache(MxpUITexture* texture) {
  plat::Lock lock(m_lock);
  const auto found = FindTexture(texture);
  if (texture == nullptr || found == m_entries.end()) {
    MXP_LOG_ERROR("TextureCache::IncreaseRefCountInCache(): Could not find texture in cache\n");
    return E_FAIL;
  }
  ++found->second.refCount;
  return S_OK;
}

HRESULT TextureCache::DecreaseRefCountInCache(MxpUITexture* texture) {
  MxpUITexture* released = nullptr;
  {
    plat::Lock lock(m_lock);
    const auto found = FindTexture(texture);
    if (texture == nullptr || found == m_entries.end()) {
      MXP_LOG_ERROR("TextureCache::DecreaseRefCountInCache(): Could not find texture in cache\n");
      return E_FAIL;
    }
    // With a count of 2, the first call leaves 1 and keeps the entry; the second reaches 0 and
    // erases it. The pointer is copied out before the erase, and from then on no lookup can hand
    // the texture out.
    if (--found->second.refCount == 0) {
      released = found->second.texture;
      m_entries.erase(found);
    }
  }
  // Released outside the lock: the engine takes its texture lock.
  if (released != nullptr) released->Release();
  return S_OK;
}

uint32_t TextureCache::GetRefCount(MxpUITexture* texture) {
  plat::Lock lock(m_lock);
  // A null texture gives 0 as well, since an insert never stores one.
  const auto found = FindTexture(texture);
  return found == m_entries.end() ? 0 : found->second.refCount;
}

size_t TextureCache::GetEntryCount() {
  plat::Lock lock(m_lock);
  return m_entries.size();
}
