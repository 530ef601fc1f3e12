// One contact of the phone's contacts store: its object id, its names, its
// telephone numbers by kind and its picture. A text the contact does not
// have is empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct ContactRecord {
  uint32_t oid = 0;  // the store's id of the contact, never 0
  std::wstring displayName;
  std::wstring firstName;
  std::wstring middleName;
  std::wstring lastName;
  std::wstring mobileNumber;
  std::wstring workNumber;
  std::wstring work2Number;
  std::wstring homeNumber;
  std::wstring home2Number;
  std::wstring carNumber;
  // The picture's file bytes as stored (JPEG, PNG, ...); empty when none.
  std::vector<uint8_t> picture;
};

}  // namespace plat
