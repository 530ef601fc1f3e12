/*
 * Loads the contacts folder and the call log under demo/phone, then checks their counts, the
 * fields of each contact and that both agree on names. The expected counts are fixed here, so a
 * contact, photo or call added to the demo data needs its count changed too.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Paths.h"
#include "Platform/Phone/CallLogFile.h"
#include "Platform/Phone/VCardContactsStore.h"

// The demo device's contacts and call log read without a single complaint.
TEST(DemoPhoneContentTest, ContactsAndCallLogReadCleanly) {
  const std::string folder = std::string(VELA_SOURCE_DIR) + "/demo/phone";
  plat::VCardContactsStore store(folder + "/contacts");
  uint32_t error = 0;
  // One capture spans both loads, and its text is fetched before the first ASSERT, which could
  // leave the test early.
  testing::internal::CaptureStderr();
  std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
  plat::CallLogFile::Contents log;
  const bool logRead = plat::CallLogFile::Load(folder + "/CallLog.txt", 1700000000000LL, &log);
  const std::string complaints = testing::internal::GetCapturedStderr();
  EXPECT_EQ(complaints, "");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->ItemCount(), 16);
  int withPhoto = 0;
  for (int i = 1; i <= session->ItemCount(); ++i) {
    const auto contact = session->ItemAt(i);
    EXPECT_FALSE(contact->firstName.empty()) << i;
    EXPECT_FALSE(contact->mobileNumber.empty() && contact->homeNumber.empty() && contact->workNumber.empty() &&
                 contact->carNumber.empty())
        << i;
    if (!contact->picture.empty()) {
      ++withPhoto;
      EXPECT_EQ(contact->picture.at(1), 'P') << i;  // PNG signature
    }
  }
  EXPECT_EQ(withPhoto, 2);
  ASSERT_TRUE(logRead);
  EXPECT_EQ(log.records.size(), 12u);
  EXPECT_TRUE(log.badLines.empty());
  // The names in the log are those of the contacts with the numbers.
  for (const plat::CallLogRecord& record : log.records) {
    // Calls logged without a name are not looked up among the contacts.
    if (!record.name.empty()) {
      EXPECT_EQ(session->NameForNumber(record.number), record.name);
    }
  }
}
