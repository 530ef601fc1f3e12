/*
 * Turns a name into a counted texture: from the cache if it is there, else built from a stretch
 * template, read from a file or downloaded. Files and downloads both end in DecodeStream, and a
 * new texture from any source passes through Cache, which settles the case where another thread
 * was quicker. The loader's lock is held during template and file loads but not during a download,
 * so a slow server does not hold up the other loads.
 */
#include "Source/Textures/TextureLoader.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <memory>
#include <new>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Media/MxpStreamReader.h"
#include "Source/Net/HTTPConnection.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Textures/UITextureStretchManager.h"

namespace {

// One "%d" as swscanf reads it: blanks, an optional sign, at least one
// digit. False for anything else and for a number beyond 32 bits.
bool ReadInt(const std::wstring& text, size_t* pos, int* value) {
  // Works on a local index, so the caller's position and value change only on success. Reading "
  // -12,5" from 0 gives -12 and leaves the position at 4, on the comma.
  size_t i = *pos;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  const size_t digits = i;
  int64_t number = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    number = number * 10 + (text[i] - L'0');
    // Allows one more than the largest int, because 2147483648 is valid after a minus sign.
    // Leaving here also keeps a long run of digits from overflowing the 64-bit number.
    if (number > int64_t{std::numeric_limits<int>::max()} + 1) return false;
  }
  if (i == digits) return false;
  if (negative) number = -number;
  // Refuses 2147483648 when no minus sign came before it.
  if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) return false;
  *value = static_cast<int>(number);
  *pos = i;
  return true;
}

// "(%d,%d)" from `pos`; what follows the second number is not looked at.
bool ReadSize(const std::wstring& text, size_t pos, int* width, int* height) {
  // "(120,40)" gives 120 and 40. Blanks are accepted before a number but not before the comma. The
  // width may already be written when the height fails.
  if (pos >= text.size() || text[pos] != L'(') return false;
  ++pos;
  if (!ReadInt(text, &pos, width)) return false;
  if (pos >= text.size() || text[pos] != L',') return false;
  ++pos;
  return ReadInt(text, &pos, height);
}

}  // namespace

TextureLoader::TextureLoader(MxpUIEngine* engine, UITextureStretchManager* stretchManager)
    : m_engine(engine), m_stretchManager(stretchManager) {}

HRESULT TextureLoader::LoadTexture(const std::wstring& name, uint32_t flags, MxpUITexture** out, bool remote,
                                   int32_t width, int32_t height, uint32_t scaleMode) {
  if (name.empty() || out == nullptr) return E_INVALIDARG;
  // A negative size asks for nothing: the image keeps its own.
  const uint32_t wantedWidth = static_cast<uint32_t>(std::max(width, 0));
  const uint32_t wantedHeight = static_cast<uint32_t>(std::max(height, 0));
  // Capped because the decoder takes a signed mode, and a larger value would not fit.
  const int mode = static_cast<int>(std::min<uint32_t>(scaleMode, std::numeric_limits<int>::max()));
  MxpUITexture* texture = nullptr;
  HRESULT hr;
  {
    plat::Lock lock(m_lock);
    // Size and scale mode are not part of the key, so a hit returns the texture as it was first
    // loaded, whatever size is asked for now.
    if (SUCCEEDED(TextureCache::GetInstance()->GetTextureFromCache(name, flags, out))) return S_OK;
    // The '<' is tested first, so a template is built locally even when remote is set.
    if (name[0] == L'<' || !remote) {
      hr = name[0] == L'<' ? ParseTextureTemplate(name, &texture)
                           : LoadFile(name, flags, &texture, wantedWidth, wantedHeight, mode);
      return FAILED(hr) ? hr : Cache(name, flags, texture, out);
    }
  }
  // Two threads may download the same name at once; Cache then keeps the first texture and
  // releases the other.
  hr = Download(name, flags, &texture, wantedWidth, wantedHeight, mode);
  if (FAILED(hr)) return hr;
  // Taken again so that the lookup and the insert in Cache are one step for other loads.
  plat::Lock lock(m_lock);
  return Cache(name, flags, texture, out);
}

HRESULT TextureLoader::Cache(const std::wstring& name, uint32_t flags, MxpUITexture* texture, MxpUITexture** out) {
  TextureCache* cache = TextureCache::GetInstance();
  MxpUITexture* cached = nullptr;
  // Looks again, since the key may have been filled during an unlocked download. The hit has
  // already raised the count for this caller, so only the duplicate is released.
  if (SUCCEEDED(cache->GetTextureFromCache(name, flags, &cached))) {
    texture->Release();
    *out = cached;
    return S_OK;
  }
  const HRESULT hr = cache->InsertTextureInCache(name, flags, texture);
  if (FAILED(hr)) {
    // The new texture belongs to this method until the insert succeeds, so a refusal must release
    // it.
    texture->Release();
    return hr;
  }
  *out = texture;
  return S_OK;
}

HRESULT TextureLoader::ParseTextureTemplate(const std::wstring& request, MxpUITexture** out) {
  if (out == nullptr) return E_INVALIDARG;
  HRESULT hr = E_FAIL;
  const size_t close = request.find(L'>');
  int width = 0;
  int height = 0;
  // For "<button>(120,40)" the bracket closes at index 7: the name is the 6 characters from index
  // 1, and the size is read from index 8.
  if (close != std::wstring::npos && close >= 1 && ReadSize(request, close + 1, &width, &height)) {
    if (m_stretchManager != nullptr) {
      hr = m_stretchManager->GetTemplate(request.substr(1, close - 1), width, height, out);
    } else {
      MXP_LOG_ERROR("No stretch templates to build %ls from\n", request.c_str());
    }
  }
  if (FAILED(hr)) MXP_LOG_ERROR("Bad texture template syntax: %ls\n", request.c_str());
  return hr;
}

HRESULT TextureLoader::LoadFile(const std::wstring& path, uint32_t flags, MxpUITexture** out, uint32_t width,
                                uint32_t height, int scaleMode) {
  IStream* stream = nullptr;
  const HRESULT hr = MxpStreamFactory::CreateFileStream(path, 0, &stream);
  // A success code without a stream counts as a failure too.
  if (FAILED(hr) || stream == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return DecodeStream(stream, flags, out, width, height, scaleMode);
}

HRESULT TextureLoader::Download(const std::wstring& url, uint32_t flags, MxpUITexture** out, uint32_t width,
                                uint32_t height, int scaleMode) {
  // The answer is a result code held in an unsigned number, so S_OK, which is zero, means there is
  // an address.
  if (InternetConnectionListener::HasIpAddress() != static_cast<uint32_t>(S_OK)) {
    MXP_LOG_ERROR("No network address to download %ls\n", url.c_str());
    return E_FAIL;
  }
  std::unique_ptr<HTTPConnection> connection(new (std::nothrow) HTTPConnection());
  if (connection == nullptr) return E_OUTOFMEMORY;
  if (!connection->Open(url, HTTPConnection::kGet)) {
    MXP_LOG_ERROR("Couldn't open a connection to %ls\n", url.c_str());
    return E_FAIL;
  }
  const std::unique_ptr<HTTPResponse> response = connection->DownloadData();
  // The response is owned separately, so the connection can go before the image is decoded.
  connection.reset();
  // No response becomes -1, which fails the range test first and so keeps the null response from
  // being used on the next line.
  const int32_t status = response != nullptr ? response->GetStatus() : -1;
  if (status < 200 || status > 299 || response->GetBody() == nullptr || response->GetBodySize() == 0) {
    MXP_LOG_ERROR("Download of %ls failed (status %d)\n", url.c_str(), status);
    return E_FAIL;
  }
  IStream* stream = nullptr;
  const HRESULT hr = MxpStreamFactory::CreateMemoryStream(response->GetBody(), response->GetBodySize(), &stream, false);
  if (FAILED(hr) || stream == nullptr) {
    MXP_LOG_ERROR("Couldn't make a stream of the image downloaded from %ls\n", url.c_str());
    return E_FAIL;
  }
  // The stream reads the response's body: it is released before the response.
  return DecodeStream(stream, flags, out, width, height, scaleMode);
}

// Takes over the caller's reference to the stream and releases it with or without an engine, so
// callers must not use the stream afterwards.
HRESULT TextureLoader::DecodeStream(IStream* stream, uint32_t flags, MxpUITexture** out, uint32_t width,
                                    uint32_t height, int scaleMode) {
  HRESULT hr = E_UNEXPECTED;
  if (m_engine == nullptr) {
    MXP_LOG_ERROR("No engine to decode textures with\n");
  } else {
    // The block ends the reader's life before the stream it was given is released.
    MxpStreamReader reader(stream);
    hr = m_engine->CreateTextureFromStream(&reader, flags, out, width, height, scaleMode);
  }
  // A count above zero means something still holds the stream, which for a download would outlive
  // the response body it reads.
  const uint32_t left = stream->Release();
  if (left != 0) MXP_LOG_ERROR("pStream->Release() returned 0x%X\n", left);
  return hr;
}
