// One address found by the reverse geocoder. Serialised as an i32 byte
// length (0 for no address) and the address in the system code page.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "VelaSettings/ISerializable.h"

class GeocoderResult : public ISerializable {
 public:
  GeocoderResult() = default;
  explicit GeocoderResult(std::wstring address) : m_address(std::move(address)) {}

  const std::wstring& GetAddress() const { return m_address; }
  void SetAddress(const std::wstring& address) { m_address = address; }

  bool Serialize(std::ostream& out) override;
  bool Deserialize(std::istream& in) override;

 private:
  std::wstring m_address;
};
