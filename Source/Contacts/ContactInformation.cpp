/*
 * Copies one contact record into strings and an in-memory picture stream at construction, so that
 * later reads do not go back to the record. The preferred number is settled there too, and the
 * picture is shared by reference count with whoever asks for it.
 */
#include "Source/Contacts/ContactInformation.h"

#include <cstring>
#include <limits>

#include "Source/Media/MxpMemoryStream.h"
#include "Source/Runtime/MxpMemory.h"

ContactInformation::ContactInformation(const plat::ContactRecord& contact)
    : m_firstName(contact.firstName),
      m_lastName(contact.lastName),
      m_displayName(contact.displayName),
      m_mobile(contact.mobileNumber),
      m_home(contact.homeNumber),
      m_home2(contact.home2Number),
      m_work(contact.workNumber),
      m_work2(contact.work2Number) {
  for (const std::wstring* number : {&m_mobile, &m_home, &m_work, &m_home2, &m_work2}) {
    if (!number->empty()) {
      m_preferred = *number;
      break;
    }
  }
  const std::vector<uint8_t>& picture = contact.picture;
  // The size is narrowed to 32 bits below, so a larger picture is left out and m_picture stays
  // null.
  if (!picture.empty() && picture.size() <= std::numeric_limits<uint32_t>::max()) {
    void* bytes = mxp_malloc(picture.size());
    std::memcpy(bytes, picture.data(), picture.size());
    m_picture = new MxpMemoryStream();
    m_picture->SetBuffer(bytes, static_cast<uint32_t>(picture.size()), true);
  }
}

ContactInformation::~ContactInformation() {
  // Drops this object's own reference; a stream handed out by GetPicture lives until its caller
  // releases it.
  if (m_picture != nullptr) m_picture->Release();
}

std::wstring ContactInformation::GetFullName() const {
  std::wstring name = m_firstName;
  if (!m_lastName.empty()) name += (name.empty() ? L"" : L" ") + m_lastName;
  return name.empty() ? m_displayName : name;
}

IStream* ContactInformation::GetPicture() const {
  if (m_picture == nullptr) return nullptr;
  m_picture->AddRef();
  return m_picture;
}
