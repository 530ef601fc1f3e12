/*
 * Reads and writes single registry values, all under one fixed root. Writes meet in SetValue,
 * which checks the arguments, opens the key and stores type and bytes together; the integer and
 * string setters just turn their input into bytes first. Text and raw reads share Query, while
 * GetInteger does its own lookup because it accepts one type and one size. Both directions go
 * through OpenKey, so even a read creates a key that is missing.
 */
#include "Source/Util/MxpRegistryUtils.h"

#include <cstring>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Runtime/MxpLog.h"

namespace {

constexpr plat::RegistryRoot kRoot = plat::RegistryRoot::LocalMachine;

// Reads the value after the argument checks. `asText` decodes REG_SZ into
// wide characters; otherwise the stored bytes are copied.
HRESULT Query(const wchar_t* keyPath, const wchar_t* valueName, void* buffer, uint32_t* size, bool asText) {
  // Null arguments end the call before the key is opened, so no key gets created and *size keeps
  // its value.
  if (keyPath == nullptr || valueName == nullptr || buffer == nullptr || size == nullptr) return 0;
  MxpRegistryUtils::Key key;
  const HRESULT opened = MxpRegistryUtils::OpenKey(keyPath, &key);
  if (opened != 0) {
    MXP_LOG_ERROR("failed to open regkey %ls%ls\n", keyPath, valueName);
    return opened;
  }
  plat::RegistryValue value;
  // A value not set yet is no error: the caller knows its default.
  if (!plat::RegistryStore::Get().QueryValue(kRoot, key.path, valueName, &value)) return E_FAIL;
  if (asText && value.type == plat::REG_SZ) {
    // SetString stores a terminator, but SetStringBuffer stores whatever bytes it is given, so the
    // text may arrive with or without one. One trailing NUL is dropped here to make both forms
    // count the same.
    std::wstring text = plat::Utf16LeToWide(value.data.data(), value.data.size(), false);
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    auto* out = static_cast<wchar_t*>(buffer);
    // With "abcd" stored, a capacity of 5 succeeds and sets *size to 4. A capacity of 4 yields
    // "abc" with its terminator, sets *size to 5 and returns kErrorMoreData.
    const uint32_t capacity = *size;
    // One character of the capacity is always kept for the terminator.
    if (capacity == 0 || text.size() > capacity - 1) {
      MXP_LOG_ERROR("failed to query regkey %ls%ls\n", keyPath, valueName);
      // With a capacity of 0 there is no room even for the terminator, and capacity - 1 would wrap
      // around, so the buffer stays untouched and only *size is set.
      if (capacity > 0) {
        std::wmemcpy(out, text.data(), capacity - 1);
        out[capacity - 1] = L'\0';
      }
      *size = static_cast<uint32_t>(text.size() + 1);
      return MxpRegistryUtils::kErrorMoreData;
    }
    std::wmemcpy(out, text.data(), text.size());
    out[text.size()] = L'\0';
    *size = static_cast<uint32_t>(text.size());
    return 0;
  }
  // Unlike text, bytes that do not fit are not copied in part: a 4-byte value read with *size 2
  // leaves the buffer as it was and sets *size to 4.
  if (value.data.size() > *size) {
    MXP_LOG_ERROR("failed to query regkey %ls%ls\n", keyPath, valueName);
    *size = static_cast<uint32_t>(value.data.size());
    return MxpRegistryUtils::kErrorMoreData;
  }
  // An empty vector may have a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!value.data.empty()) std::memcpy(buffer, value.data.data(), value.data.size());
  *size = static_cast<uint32_t>(value.data.size());
  return 0;
}

}  // namespace

// Key holds nothing but the path, so there is no handle to release afterwards; later steps pass
// the path to the store again.
HRESULT MxpRegistryUtils::OpenKey(const wchar_t* keyPath, Key* key) {
  if (keyPath == nullptr || key == nullptr) return kErrorInvalidParameter;
  if (!plat::RegistryStore::Get().CreateKey(kRoot, keyPath)) return kErrorRegistryIo;
  key->path = keyPath;
  return 0;
}

HRESULT MxpRegistryUtils::SetValue(uint32_t type, const wchar_t* keyPath, const wchar_t* valueName, const void* data,
                                   uint32_t sizeBytes) {
  // Null data is accepted together with size 0, which stores an empty value. keyPath is not
  // checked here because OpenKey rejects a null one.
  if (valueName == nullptr || (data == nullptr && sizeBytes > 0)) {
    MXP_LOG_ERROR("failed to set regkey %ls\n", keyPath != nullptr ? keyPath : L"");
    return kErrorInvalidParameter;
  }
  Key key;
  const HRESULT opened = OpenKey(keyPath, &key);
  if (opened != 0) {
    MXP_LOG_ERROR("failed to open regkey %ls%ls\n", keyPath != nullptr ? keyPath : L"", valueName);
    return opened;
  }
  plat::RegistryValue value;
  value.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (sizeBytes > 0) value.data.assign(bytes, bytes + sizeBytes);
  if (!plat::RegistryStore::Get().SetValue(kRoot, key.path, valueName, value)) {
    // keyPath needs no null check in this message, since OpenKey has succeeded with it.
    MXP_LOG_ERROR("failed to set regkey %ls\n", keyPath);
    return kErrorRegistryIo;
  }
  return 0;
}

HRESULT MxpRegistryUtils::SetInteger(const wchar_t* keyPath, const wchar_t* valueName, uint32_t value) {
  // The bytes are laid out lowest first whatever the machine's own order, as GetInteger expects
  // them: 0x12345678 is stored as 78 56 34 12.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return SetValue(plat::REG_DWORD, keyPath, valueName, bytes, sizeof bytes);
}

HRESULT MxpRegistryUtils::SetString(const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text) {
  if (text == nullptr) {
    MXP_LOG_ERROR("failed to set regkey %ls\n", keyPath != nullptr ? keyPath : L"");
    return kErrorInvalidParameter;
  }
  // The size passed on counts bytes including the terminator: "ab" becomes 61 00 62 00 00 00,
  // which is 6.
  const std::vector<uint8_t> bytes = plat::WideToUtf16Le(text, true);
  return SetValue(plat::REG_SZ, keyPath, valueName, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

HRESULT MxpRegistryUtils::SetStringBuffer(const wchar_t* keyPath, const wchar_t* valueName, const void* data,
                                          uint32_t sizeBytes) {
  return SetValue(plat::REG_SZ, keyPath, valueName, data, sizeBytes);
}

HRESULT MxpRegistryUtils::QueryValue(const wchar_t* keyPath, const wchar_t* valueName, void* buffer, uint32_t* size) {
  return Query(keyPath, valueName, buffer, size, true);
}

HRESULT MxpRegistryUtils::QueryRawValue(const wchar_t* keyPath, const wchar_t* valueName, void* buffer,
                                        uint32_t* size) {
  return Query(keyPath, valueName, buffer, size, false);
}

HRESULT MxpRegistryUtils::GetInteger(const wchar_t* keyPath, const wchar_t* valueName, uint32_t* value) {
  if (keyPath == nullptr || valueName == nullptr || value == nullptr) return 0;
  Key key;
  const HRESULT opened = OpenKey(keyPath, &key);
  if (opened != 0) {
    MXP_LOG_ERROR("failed to open regkey %ls%ls\n", keyPath, valueName);
    return opened;
  }
  plat::RegistryValue stored;
  // As in Query, a value that does not exist returns without a log line, and *value keeps what the
  // caller put there.
  if (!plat::RegistryStore::Get().QueryValue(kRoot, key.path, valueName, &stored)) return E_FAIL;
  // Only a 4-byte REG_DWORD is a number; anything else would not fit or
  // would be read as something it is not.
  if (stored.type != plat::REG_DWORD || stored.data.size() != 4) {
    MXP_LOG_ERROR("regkey %ls%ls is not a 32-bit number (type %u, %u bytes)\n", keyPath, valueName, stored.type,
                  static_cast<unsigned>(stored.data.size()));
    return kErrorUnsupportedType;
  }
  // Mirrors the byte order of SetInteger. The top byte is widened to unsigned before its shift,
  // because a byte of 0x80 or more shifted by 24 would not fit a signed int.
  const std::vector<uint8_t>& b = stored.data;
  *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return 0;
}
