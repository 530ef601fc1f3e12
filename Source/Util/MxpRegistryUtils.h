// Single registry values under HKEY_LOCAL_MACHINE. Stateless: each call
// opens the key (creating it when missing), does one step and closes it.
// Results are 0 on success, E_FAIL for a value that does not exist, or a
// positive system error code. Failures are logged, except a value that does
// not exist: a value not set yet is no error, and the caller knows its
// default.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"

class MxpRegistryUtils {
 public:
  MxpRegistryUtils() = delete;

  // An open key: its path under HKEY_LOCAL_MACHINE.
  struct Key {
    std::wstring path;
  };

  // System error codes these functions return.
  static constexpr HRESULT kErrorInvalidParameter = 87;
  static constexpr HRESULT kErrorMoreData = 234;
  static constexpr HRESULT kErrorRegistryIo = 1016;
  static constexpr HRESULT kErrorUnsupportedType = 1630;

  static HRESULT OpenKey(const wchar_t* keyPath, Key* key);
  static HRESULT SetValue(uint32_t type, const wchar_t* keyPath, const wchar_t* valueName, const void* data,
                          uint32_t sizeBytes);
  static HRESULT SetInteger(const wchar_t* keyPath, const wchar_t* valueName, uint32_t value);
  // Stores the text with its terminator.
  static HRESULT SetString(const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text);
  // Stores exactly the given bytes as REG_SZ.
  static HRESULT SetStringBuffer(const wchar_t* keyPath, const wchar_t* valueName, const void* data,
                                 uint32_t sizeBytes);
  // Reads one value. For REG_SZ the buffer is wide text and *size a capacity
  // in characters, one of them kept for the terminator; on success *size is
  // the number of characters read, without the terminator. Text that does
  // not fit returns kErrorMoreData with the prefix that fits, terminated, and
  // *size set to the capacity the whole text needs. Other types are copied
  // as bytes and *size is in bytes. Null arguments return 0 and touch
  // nothing.
  static HRESULT QueryValue(const wchar_t* keyPath, const wchar_t* valueName, void* buffer, uint32_t* size);
  // The stored bytes whatever the value's type (REG_SZ as UTF-16LE), *size
  // in bytes.
  static HRESULT QueryRawValue(const wchar_t* keyPath, const wchar_t* valueName, void* buffer, uint32_t* size);
  // A REG_DWORD value. Any other type or size is kErrorUnsupportedType and
  // leaves *value untouched.
  static HRESULT GetInteger(const wchar_t* keyPath, const wchar_t* valueName, uint32_t* value);
};
