#include "VelaSettings/ISerializable.h"

#include "Platform/Core/TextCodec.h"

bool ISerializable::WriteUInt32(std::ostream& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
                         static_cast<char>((value >> 16) & 0xFFu), static_cast<char>((value >> 24) & 0xFFu)};
  out.write(bytes, 4);
  return static_cast<bool>(out);
}

bool ISerializable::WriteInt32(std::ostream& out, int32_t value) {
  return WriteUInt32(out, static_cast<uint32_t>(value));
}

bool ISerializable::ReadUInt32(std::istream& in, uint32_t* value) {
  unsigned char bytes[4];
  in.read(reinterpret_cast<char*>(bytes), 4);
  if (in.gcount() != 4) return false;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

bool ISerializable::ReadInt32(std::istream& in, int32_t* value) {
  uint32_t raw = 0;
  if (!ReadUInt32(in, &raw)) return false;
  *value = static_cast<int32_t>(raw);
  return true;
}

bool ISerializable::WriteText(std::ostream& out, const std::wstring& text) {
  const std::string bytes = plat::WideToUtf8(text);
  if (bytes.size() > static_cast<size_t>(kMaxTextBytes)) return false;
  if (!WriteInt32(out, static_cast<int32_t>(bytes.size()))) return false;
  if (!bytes.empty()) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool ISerializable::ReadText(std::istream& in, std::wstring* text) {
  int32_t length = 0;
  if (!ReadInt32(in, &length)) return false;
  if (length < 0 || length > kMaxTextBytes || static_cast<uint64_t>(length) > RemainingBytes(in)) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0) {
    in.read(bytes.data(), length);
    if (in.gcount() != length) return false;
  }
  *text = plat::Utf8ToWide(bytes);
  return true;
}

uint64_t ISerializable::RemainingBytes(std::istream& in) {
  if (!in) return 0;
  const std::istream::pos_type position = in.tellg();
  if (position == std::istream::pos_type(-1)) return 0;
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  in.seekg(position);
  if (end == std::istream::pos_type(-1) || !in || end < position) return 0;
  return static_cast<uint64_t>(end - position);
}
