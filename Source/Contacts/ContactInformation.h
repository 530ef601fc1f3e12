// A snapshot of one contact as the contact page shows it: names, the five
// dialable numbers, the preferred number and the picture as a stream.
#pragma once

#include <string>

#include "Platform/Phone/ContactRecord.h"
#include "Source/Runtime/RefPtr.h"

class IStream;
class MxpMemoryStream;

class ContactInformation : public RefObject {
 public:
  explicit ContactInformation(const plat::ContactRecord& contact);
  ~ContactInformation() override;

  // First name, a space, last name; either alone when the other is empty;
  // the store's display name (a company, say) when both are.
  std::wstring GetFullName() const;
  // The first non-empty of mobile, home, work, second home, second work.
  std::wstring GetPreferredNumber() const { return m_preferred; }
  std::wstring GetFirstName() const { return m_firstName; }
  std::wstring GetLastName() const { return m_lastName; }
  std::wstring GetMobileNumber() const { return m_mobile; }
  std::wstring GetHomeNumber() const { return m_home; }
  std::wstring GetHome2Number() const { return m_home2; }
  std::wstring GetWorkNumber() const { return m_work; }
  std::wstring GetWork2Number() const { return m_work2; }
  // The picture's bytes as a stream with a reference for the caller, who
  // releases it; null when the contact has no picture.
  IStream* GetPicture() const;

 private:
  std::wstring m_firstName;
  std::wstring m_lastName;
  std::wstring m_displayName;
  std::wstring m_mobile;
  std::wstring m_home;
  std::wstring m_home2;
  std::wstring m_work;
  std::wstring m_work2;
  std::wstring m_preferred;
  MxpMemoryStream* m_picture = nullptr;
};
