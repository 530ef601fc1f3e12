// Base of the read-only streams: the reference count, QueryInterface, and
// E_NOTIMPL for everything that writes, locks or clones. The last Release
// closes the stream and deletes it.
#pragma once

#include <atomic>

#include "Source/Media/IStream.h"

class MxpStream : public IStream {
 public:
  MxpStream() = default;
  virtual ~MxpStream() = default;
  MxpStream(const MxpStream&) = delete;
  MxpStream& operator=(const MxpStream&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Write(const void* source, uint32_t count, uint32_t* written) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t size) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t flags) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override { return E_NOTIMPL; }
  HRESULT Clone(IStream** out) override { return E_NOTIMPL; }

  // Releases what the stream reads from; the stream stays an object.
  virtual HRESULT Close() = 0;

 private:
  std::atomic<uint32_t> m_references{1};
};
