// A contact as a search candidate: its object id and the bits of the fields
// that can still match, and the field bits themselves.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Phone/ContactRecord.h"

struct ContactEntry {
  uint32_t oid = 0;
  uint32_t bits = 0;
};

constexpr uint32_t kContactFirstName = 0x1;
constexpr uint32_t kContactLastName = 0x2;
constexpr uint32_t kContactMiddleName = 0x4;
constexpr uint32_t kContactWorkNumber = 0x8;
constexpr uint32_t kContactWork2Number = 0x10;
constexpr uint32_t kContactCarNumber = 0x20;
constexpr uint32_t kContactHomeNumber = 0x40;
constexpr uint32_t kContactHome2Number = 0x80;
constexpr uint32_t kContactMobileNumber = 0x100;
constexpr uint32_t kContactAllFields = 0x1FF;
constexpr uint32_t kContactNumberFields = 0x1F8;

// The field of the contact that one bit names; null for any other value.
inline const std::wstring* ContactFieldByBit(const plat::ContactRecord& contact, uint32_t bit) {
  switch (bit) {
    case kContactFirstName: return &contact.firstName;
    case kContactLastName: return &contact.lastName;
    case kContactMiddleName: return &contact.middleName;
    case kContactWorkNumber: return &contact.workNumber;
    case kContactWork2Number: return &contact.work2Number;
    case kContactCarNumber: return &contact.carNumber;
    case kContactHomeNumber: return &contact.homeNumber;
    case kContactHome2Number: return &contact.home2Number;
    case kContactMobileNumber: return &contact.mobileNumber;
    default: return nullptr;
  }
}
