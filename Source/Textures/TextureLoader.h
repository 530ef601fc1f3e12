// The one road from a texture name to a texture, for the component factory:
// the texture cache first; then a stretch-template request
// ("<name>(width,height)"), an image downloaded over HTTP (remote names are
// URLs) or an image file (device path); decoded by the engine and put into
// the cache, so that the caller holds one reference.
//
// Loading is serialised by the loader's lock (the factory's texture lock),
// which is always taken before the cache's. A download runs without it, so
// that a slow server never holds up the textures the render thread loads.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

class IStream;
class MxpUIEngine;
class MxpUITexture;
class UITextureStretchManager;

class TextureLoader {
 public:
  // Neither is owned; the stretch manager may be null (no templates).
  TextureLoader(MxpUIEngine* engine, UITextureStretchManager* stretchManager);
  TextureLoader(const TextureLoader&) = delete;
  TextureLoader& operator=(const TextureLoader&) = delete;

  // S_OK with a texture that holds one cache reference (give it back with
  // TextureCache::DecreaseRefCountInCache), or an error with out untouched.
  // width and height 0 keep the image's size; scaleMode 0 stretches to
  // width x height, 1 keeps the aspect ratio. E_INVALIDARG for an empty
  // name; E_FAIL without a network address for a remote name.
  HRESULT LoadTexture(const std::wstring& name, uint32_t flags, MxpUITexture** out, bool remote, int32_t width,
                      int32_t height, uint32_t scaleMode);
  // "<template>(width,height)": a new composite texture of that template
  // (not cached here). E_FAIL, logged, for anything else.
  HRESULT ParseTextureTemplate(const std::wstring& request, MxpUITexture** out);

 private:
  HRESULT LoadFile(const std::wstring& path, uint32_t flags, MxpUITexture** out, uint32_t width, uint32_t height,
                   int scaleMode);
  HRESULT Download(const std::wstring& url, uint32_t flags, MxpUITexture** out, uint32_t width, uint32_t height,
                   int scaleMode);
  // Decodes the stream and releases it.
  HRESULT DecodeStream(IStream* stream, uint32_t flags, MxpUITexture** out, uint32_t width, uint32_t height,
                       int scaleMode);
  // Caches a new texture, or hands out the one another thread cached under
  // the same key meanwhile and releases the new one. Under the lock.
  HRESULT Cache(const std::wstring& name, uint32_t flags, MxpUITexture* texture, MxpUITexture** out);

  MxpUIEngine* m_engine;
  UITextureStretchManager* m_stretchManager;
  plat::CriticalSection m_lock;
};
