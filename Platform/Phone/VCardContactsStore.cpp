/*
 * Builds contact records from the vCard files of one folder. Logon takes the folder once, gathers
 * and sorts the file names, has the parser turn the files into cards and passes the cards through
 * ToContactRecord into a new session. The object id counter, the contact limit and the photo
 * budget run across the files of one logon, so what a file yields can depend on the files before
 * it. The lock covers just the folder setting; the reading is done without it.
 */
#include "Platform/Phone/VCardContactsStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/Result.h"

namespace plat {
namespace {

bool HasCardSuffix(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // A name that is nothing but the suffix, such as ".vcf", does not count as a card file.
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
      char c = name[name.size() - n + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != suffix[i]) return false;
    }
    return true;
  };
  return endsWith(".vcf") || endsWith(".vcard");
}

}  // namespace

VCardContactsStore& VCardContactsStore::Instance() {
  static VCardContactsStore* instance = new VCardContactsStore();  // lives as long as the process
  return *instance;
}

void VCardContactsStore::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_folder = folder;
}

std::string VCardContactsStore::Folder() const {
  {
    // The lock is let go before the device root is asked for. Logon calls this once, so a
    // SetFolder during a logon takes effect at the next one.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_folder.empty()) return m_folder;
  }
  const std::wstring root = Environment::DeviceRoot();
  if (root.empty()) return std::string();
  return ToNativePath(root + L"\\Contacts");
}

ContactRecord VCardContactsStore::ToContactRecord(VCard card, uint32_t oid) {
  ContactRecord record;
  record.oid = oid;
  record.displayName = card.formattedName;
  record.firstName = card.firstName;
  record.middleName = card.middleName;
  record.lastName = card.lastName;
  // This comes before the display name is settled, and looks at the three name parts together: a
  // card with just a last name keeps its first name empty.
  if (record.firstName.empty() && record.middleName.empty() && record.lastName.empty()) {
    record.firstName = card.formattedName;
  }
  // Without an FN the name is put together from N: "Ann" and "Smith" give "Ann Smith", and a last
  // name alone gets no leading blank. The middle name is not used here.
  if (record.displayName.empty()) {
    record.displayName = record.firstName;
    if (!record.lastName.empty()) record.displayName += (record.displayName.empty() ? L"" : L" ") + record.lastName;
  }

  std::vector<VCard::Phone> phones;
  for (const VCard::Phone& phone : card.phones) {
    const bool voice = (phone.kinds & (VCard::kCell | VCard::kVoice)) != 0;
    // A number marked both fax and voice stays; one marked work and fax without voice or cell
    // goes.
    if ((phone.kinds & (VCard::kFax | VCard::kPager)) != 0 && !voice) continue;
    phones.push_back(phone);
  }
  // The sort is stable, so numbers of equal preference keep their card order and the first of them
  // gets the first field.
  std::stable_sort(phones.begin(), phones.end(), [](const VCard::Phone& a, const VCard::Phone& b) {
    return (a.kinds & VCard::kPreferred) > (b.kinds & VCard::kPreferred);
  });
  auto place = [](const std::wstring& number, std::initializer_list<std::wstring*> fields) {
    for (std::wstring* field : fields) {
      if (field->empty()) {
        *field = number;
        return true;
      }
    }
    return false;
  };
  // Leftovers wait until the typed numbers have their fields, or an untyped number early in the
  // card could take the home field from a HOME number after it. A third WORK number, for example,
  // ends up as the home number if that is free. The pointers stay good because phones is not
  // changed after the sort.
  std::vector<const VCard::Phone*> leftovers;
  for (const VCard::Phone& phone : phones) {
    bool placed = false;
    if (phone.kinds & VCard::kCell) {
      placed = place(phone.number, {&record.mobileNumber});
    } else if (phone.kinds & VCard::kCar) {
      placed = place(phone.number, {&record.carNumber});
    } else if (phone.kinds & VCard::kWork) {
      placed = place(phone.number, {&record.workNumber, &record.work2Number});
    } else if (phone.kinds & VCard::kHome) {
      placed = place(phone.number, {&record.homeNumber, &record.home2Number});
    }
    if (!placed) leftovers.push_back(&phone);
  }
  for (const VCard::Phone* phone : leftovers) {
    place(phone->number, {&record.homeNumber, &record.home2Number, &record.workNumber, &record.work2Number,
                          &record.mobileNumber, &record.carNumber});
  }
  record.picture = std::move(card.photo);
  return record;
}

std::shared_ptr<ContactsSession> VCardContactsStore::Logon(uint32_t* error) {
  if (error != nullptr) *error = 0;
  const std::string folder = Folder();
  if (folder.empty()) {
    PlatformLog("contacts: no device root and no contacts folder; the store is empty");
    return std::make_shared<ContactsSession>(std::vector<ContactRecord>());
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // errno is copied at once, since the logging below may change it.
    const int code = errno;
    if (code == ENOENT) {
      PlatformLog("contacts: folder %s does not exist; the store is empty", folder.c_str());
      return std::make_shared<ContactsSession>(std::vector<ContactRecord>());
    }
    PlatformLog("contacts: folder %s cannot be read: %s", folder.c_str(), std::strerror(code));
    if (error != nullptr) *error = code == EACCES ? kErrorAccessDenied : kErrorPathNotFound;
    return nullptr;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    if (HasCardSuffix(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir gives names in no set order; the object ids depend on this sort.
  std::sort(names.begin(), names.end());

  std::vector<ContactRecord> contacts;
  uint32_t oid = kFirstOid;
  size_t photoBudget = kPhotoBudget;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st{};
    // stat follows links, so a link to a regular file is read, while a directory named like a card
    // file is passed over.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Read whatever its size: an address book exported with a photo per
    // contact runs to tens of megabytes. The parser reads it in place.
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) {
      PlatformLog("vCard file %s cannot be read: %s; skipped", path.c_str(), std::strerror(errno));
      continue;
    }
    for (VCard& card : VCardParser::Parse(bytes, path, &photoBudget)) {
      // The check comes before the card is added, so exactly kMaxContacts contacts pass without a
      // message and the next card ends the logon with those gathered so far.
      if (contacts.size() >= kMaxContacts) {
        PlatformLog("contacts: more than %zu contacts; the rest from %s on are left out", kMaxContacts, path.c_str());
        return std::make_shared<ContactsSession>(std::move(contacts));
      }
      contacts.push_back(ToContactRecord(std::move(card), oid++));
    }
  }
  return std::make_shared<ContactsSession>(std::move(contacts));
}

}  // namespace plat
