// The textures shown on screen, shared by (file name, flags) and counted:
// every texture a component takes from the cache is one reference, given
// back with DecreaseRefCountInCache; the last one destroys the texture.
// One process-wide instance; its lock is taken after the texture loader's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

class MxpUITexture;

class TextureCache {
 public:
  // The instance, created on first use from any thread.
  static TextureCache* GetInstance();
  // Destroys the instance (at shutdown); textures still counted are named in
  // the log and left alone. The next GetInstance makes a new one.
  static void Release();

  // S_OK with the texture and its count raised by one, E_FAIL when absent.
  HRESULT GetTextureFromCache(const std::wstring& name, uint32_t flags, MxpUITexture** out);
  // Adds the texture with count 1. E_FAIL (and nothing changed) when the key
  // has a texture already or the texture is cached under another key.
  HRESULT InsertTextureInCache(const std::wstring& name, uint32_t flags, MxpUITexture* texture);
  HRESULT IncreaseRefCountInCache(MxpUITexture* texture);
  // At count 0 the entry is removed and the texture released.
  HRESULT DecreaseRefCountInCache(MxpUITexture* texture);

  // The count of the entry that holds the texture; 0 when none does.
  uint32_t GetRefCount(MxpUITexture* texture);
  size_t GetEntryCount();

 private:
  using Key = std::pair<std::wstring, uint32_t>;
  struct Entry {
    uint32_t refCount = 0;
    MxpUITexture* texture = nullptr;
  };

  TextureCache() = default;
  ~TextureCache();
  std::map<Key, Entry>::iterator FindTexture(MxpUITexture* texture);

  std::map<Key, Entry> m_entries;
  plat::CriticalSection m_lock;
};
