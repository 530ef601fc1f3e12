// The searchable fields of every contact, prepared once (with the contacts
// cache's index) for the keypad search: names with their letters folded to
// lower case, numbers as the digits they dial and whether they begin with
// "+". A search step is prepared once as well (Step), so testing a contact
// against the steps is a table look-up per step and field instead of
// folding and scanning the step's characters each time.
//
// Match gives exactly what ContactsFilter::MatchContact gives for the
// contact's record. Immutable once built; shared by the filters that search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Phone/ContactRecord.h"

class ContactSearchForms {
 public:
  // One step (the characters of a dialer key): its characters folded to
  // lower case, for names, and the digits and "+" it holds as they are, for
  // numbers.
  class Step {
   public:
    explicit Step(const std::wstring& characters);
    // Whether a name character, already folded, is one of the step's.
    bool HasFolded(wchar_t folded) const {
      const uint32_t u = static_cast<uint32_t>(folded);
      if (u < 256) return (m_latin[u >> 6] >> (u & 63)) & 1u;
      return HasOther(folded);
    }
    bool HasDigit(uint8_t digit) const { return (m_digits >> digit) & 1u; }
    bool HasPlus() const { return m_plus; }

   private:
    bool HasOther(wchar_t folded) const;

    uint64_t m_latin[4] = {};      // folded characters below 256
    std::vector<wchar_t> m_other;  // the others, sorted
    uint16_t m_digits = 0;         // bit d: the step holds the digit d
    bool m_plus = false;
  };

  // Room for `contacts` contacts (and a guess of their bytes, which costs
  // nothing while it is not used).
  void Reserve(size_t contacts);
  // Adds the contact's forms; contacts are added in the order of their ids
  // where the store gives them so (the look-up by id is direct then). A
  // contact with a name longer than 255 characters, a number of more than 63
  // digits or a name character beyond the 16-bit range is left out: it is
  // matched through its record.
  void Add(const plat::ContactRecord& contact);
  // Done adding: prepares the look-up by id.
  void Finish();

  size_t Size() const { return m_offsets.size(); }

  // Narrows `bits` to those among `bits` and `mask` (field bits of
  // ContactEntry.h) whose fields of the contact `oid` match every step,
  // position by position. False, and `bits` left alone, when the contact
  // was not added.
  bool Match(const std::vector<Step>& steps, uint32_t oid, uint32_t* bits, uint32_t mask) const;

 private:
  static constexpr int kFields = 9;  // in the order of the bits
  // Each contact's forms are one record of bytes, kept small: the forms of
  // every contact are made at once, and fresh memory is most of what
  // making them costs. A record: a byte of flags (kWideNames: two bytes a
  // name character, else one), a byte for each field (a name's length; a
  // number's digits, with kPresent and kPlus), the names' folded characters
  // field after field, then the numbers' digits two to a byte.
  static constexpr uint8_t kWideNames = 0x1;
  static constexpr uint8_t kPresent = 0x40;
  static constexpr uint8_t kPlus = 0x80;
  static constexpr uint8_t kDigitCount = 0x3F;

  size_t PositionOf(uint32_t oid) const;

  std::vector<uint32_t> m_offsets;  // of each added contact's record in m_bytes
  std::vector<uint8_t> m_bytes;
  uint32_t m_firstOid = 0;
  bool m_consecutive = true;                            // ids run on one by one from the first
  std::vector<std::pair<uint32_t, uint32_t>> m_byOid;  // (oid, position), sorted, when they do not
};
