// A vCard file in the simulated phone's contacts folder, read by a logon as
// the phone book does, and every contact looked at.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Phone/ContactsSession.h"
#include "Platform/Phone/VCardContactsStore.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteInputFile("contacts/cards.vcf", data, size);
  plat::VCardContactsStore store(fuzz::InputFolder() + "/contacts");
  uint32_t error = 0;
  const std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
  if (session == nullptr || error != 0) std::abort();
  for (int32_t position = 1; position <= session->ItemCount(); ++position) {
    const std::shared_ptr<const plat::ContactRecord> contact = session->ItemAt(position);
    if (contact == nullptr || contact->picture.size() > plat::VCardParser::kMaxPhotoSize) std::abort();
    if (session->ItemFromOid(contact->oid) != contact) std::abort();
    // The caller's name of an incoming call (the first few: the look-up scans every contact).
    if (position <= 16) session->NameForNumber(contact->mobileNumber);
  }
  return 0;
}
