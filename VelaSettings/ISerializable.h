// What the cache files store: an object that writes itself to a binary
// stream and reads itself back. Fields are little endian and written one by
// one; every length read from a stream is bounded by the bytes the stream
// still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "Source/Runtime/RefObject.h"

class ISerializable : public RefObject {
 public:
  ~ISerializable() override = default;

  // Writes the object; false when the stream failed.
  virtual bool Serialize(std::ostream& out) = 0;
  // Reads the object; false when the stream ended early or held a value out
  // of bounds (the object is then left partly filled and is to be dropped).
  virtual bool Deserialize(std::istream& in) = 0;

  // Field helpers shared by the items and the serializer.
  static bool WriteInt32(std::ostream& out, int32_t value);
  static bool WriteUInt32(std::ostream& out, uint32_t value);
  static bool ReadInt32(std::istream& in, int32_t* value);
  static bool ReadUInt32(std::istream& in, uint32_t* value);
  // A length in bytes (signed 32 bits; 0 for empty text) and the text in the
  // system code page, no terminator.
  static bool WriteText(std::ostream& out, const std::wstring& text);
  // Refuses a negative length, one above kMaxTextBytes and one beyond the
  // end of the stream.
  static bool ReadText(std::istream& in, std::wstring* text);
  // Bytes between the read position and the end of the stream; 0 when the
  // stream cannot tell.
  static uint64_t RemainingBytes(std::istream& in);

  static constexpr int32_t kMaxTextBytes = 64 * 1024;
};
