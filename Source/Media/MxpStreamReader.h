// Lets the image decoder read a component-object stream: the engine and the
// imaging factory take a plat::ReadStream, the stream factory makes IStreams.
// The reader neither owns nor releases the stream.
#pragma once

#include "Platform/Gfx/ImagingFactory.h"
#include "Source/Media/IStream.h"

class MxpStreamReader final : public plat::ReadStream {
 public:
  explicit MxpStreamReader(IStream* stream) : m_stream(stream) {}
  ~MxpStreamReader() override = default;
  MxpStreamReader(const MxpStreamReader&) = delete;
  MxpStreamReader& operator=(const MxpStreamReader&) = delete;

  // The stream's own Read; E_POINTER without a stream.
  HRESULT Read(void* buffer, uint32_t size, uint32_t* bytesRead) override;

 private:
  IStream* m_stream;
};
