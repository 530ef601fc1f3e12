// The contact page: one row per number, the picture decoded as a UI task and
// from the texture cache after its first decoding, and the way back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Phone/VCardContactsStore.h"
#include "Platform/Phone/VCardParser.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Textures/TextureCache.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Phone/ContactPage.h"
#include "VelaPanel/Phone/NumberListItem.h"
#include "framework/phonepages/PhonePagesFixture.h"
#include "support/TestSupport.h"

using phonepagestest::StubPage;

namespace {

// A small PNG the build renders.
std::vector<uint8_t> PictureBytes() {
  std::ifstream in(std::string(VELA_BIN_DIR) + "/Resources/WVGA/icon_call.png", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ContactPageTest : public phonepagestest::PhonePagesFixture {
 protected:
  void SetUp() override {
    PhonePagesFixture::SetUp();
    ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&tasks), S_OK);
  }
  void TearDown() override {
    // The page goes first, cancelling what it queued.
    PhonePagesFixture::TearDown();
    MxpUITaskManager::Release(tasks);
  }
  void MakePage() {
    page = new ContactPage(Engine(), jobs.Get(), tasks);
    Register(page, ContactPage::kPageId);
    for (const wchar_t* id : {L"phonebook", L"phonesearch", L"settings"}) Register(new StubPage(Engine()), id);
    Settle();
  }
  // Entered, without the UI tasks run.
  void Enter(uint32_t oid, const wchar_t* from = L"phonebook") {
    if (Current() != from) Pages()->SelectPageByName(from);
    Pages()->SelectPage(ContactPage::kPageId, {{L"oid", std::to_wstring(static_cast<int32_t>(oid))}});
    RunEffects(300);
    Frame();
  }
  // Entered, and the picture decoded and shown.
  void Open(uint32_t oid, const wchar_t* from = L"phonebook") {
    Enter(oid, from);
    tasks->RunUntilIdle();
    Frame();
  }
  std::vector<NumberListItem*> Rows() {
    std::vector<NumberListItem*> rows;
    for (int i = 0; i < page->GetNumberList()->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<NumberListItem*>(page->GetNumberList()->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }

  ContactPage* page = nullptr;
  // The page's UI task ring, run by the test.
  MxpUITaskManager* tasks = nullptr;
};

bool Cached(const std::wstring& key) {
  MxpUITexture* texture = nullptr;
  if (FAILED(TextureCache::GetInstance()->GetTextureFromCache(key, 0, &texture))) return false;
  TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
  return true;
}

}  // namespace

TEST_F(ContactPageTest, ShowsOneRowPerNumberAndThePictureWhenThereIsOne) {
  plat::ContactRecord workOnly = phonetest::Contact(5, L"Nora", L"Dummy");
  workOnly.work2Number = L"+1 555 0114";
  plat::ContactRecord full = Contact(6, L"Ada", L"Example", L"+1 555 0100");
  full.homeNumber = L"555 0101";
  full.workNumber = L"+1 555 0120";
  full.picture = PictureBytes();
  ASSERT_FALSE(full.picture.empty());
  contacts.contacts = {workOnly, full, phonetest::Contact(7, L"No", L"Numbers")};
  MakePage();

  Open(5);
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Nora Dummy");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0]->GetKind(), NumberListItem::kWork2);
  EXPECT_EQ(Rows()[0]->GetKindLabel()->GetText(), L"Work 2");
  EXPECT_FALSE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(page->GetPhotoFrame()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetNameLabel()->GetWidth(), MxpIntToFixed(360));

  Open(6);
  std::vector<NumberListItem*> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->GetKind(), NumberListItem::kMobile);
  EXPECT_EQ(rows[1]->GetKind(), NumberListItem::kHome);
  EXPECT_EQ(rows[2]->GetKind(), NumberListItem::kWork);
  EXPECT_TRUE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(page->GetPhotoFrame()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetNameLabel()->GetWidth(), MxpIntToFixed(222));
  MxpUITexture* picture = page->GetPhoto()->GetTexture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(TextureCache::GetInstance()->GetRefCount(picture), 1u);

  // Opened again: the same texture, taken from the cache, not decoded anew.
  Open(7);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(TextureCache::GetInstance()->GetRefCount(picture), 0u);  // given back, gone
  Open(6);
  MxpUITexture* again = page->GetPhoto()->GetTexture();
  ASSERT_NE(again, nullptr);
  Open(6, L"phonesearch");
  EXPECT_EQ(page->GetPhoto()->GetTexture(), again);
  EXPECT_TRUE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));

  // A tap on a row dials its number.
  Tap(Centre(Rows()[1]));
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls(), std::vector<std::wstring>{L"555 0101"});
}

// Entering the page decodes no picture on the render thread: the UI task
// does, and a frame shows it once it is there, the name keeping the
// picture's room meanwhile. A picture decoded for a contact left before it
// was shown is given back, and one still waiting when the page goes is
// dropped with the page.
TEST_F(ContactPageTest, ThePictureIsDecodedAsAUiTaskAndShownWhenReady) {
  plat::ContactRecord ada = Contact(6, L"Ada", L"Example", L"+1 555 0100");
  ada.picture = PictureBytes();
  plat::ContactRecord bo = Contact(9, L"Bo", L"Sample", L"+1 555 0109");
  bo.picture = PictureBytes();
  contacts.contacts = {ada, bo, Contact(7, L"No", L"Picture", L"+1 555 0107")};
  MakePage();

  Enter(6);
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Ada Example");
  EXPECT_EQ(page->GetPhoto()->GetTexture(), nullptr);
  EXPECT_FALSE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_FALSE(Cached(L"Ada Example+1 555 0100"));
  EXPECT_EQ(page->GetNameLabel()->GetWidth(), MxpIntToFixed(222));
  ASSERT_TRUE(tasks->RunOnePass());
  EXPECT_TRUE(Cached(L"Ada Example+1 555 0100"));
  EXPECT_EQ(page->GetPhoto()->GetTexture(), nullptr);  // until a frame takes it
  Frame();
  EXPECT_NE(page->GetPhoto()->GetTexture(), nullptr);
  EXPECT_TRUE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(page->GetPhotoFrame()->HasFlag(MxpUINode::kFlagVisible));

  // Bo's picture is decoded only after the page went on to a contact
  // without one: it is not shown, and given back.
  Enter(9);
  Enter(7);
  tasks->RunUntilIdle();
  Frame();
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"No Picture");
  EXPECT_EQ(page->GetPhoto()->GetTexture(), nullptr);
  EXPECT_FALSE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetNameLabel()->GetWidth(), MxpIntToFixed(360));
  EXPECT_FALSE(Cached(L"Bo Sample+1 555 0109"));

  // Left waiting for the page's release.
  Enter(9);
}

TEST_F(ContactPageTest, BackReturnsWhereItCameFromAlsoAfterTheSettings) {
  contacts.contacts = {Contact(8, L"Kai", L"Pretend", L"+1 555 0112")};
  MakePage();
  Open(8, L"phonesearch");
  EXPECT_EQ(page->GetBackTarget(), L"phonesearch");

  // The settings come and go over the page: no slide, the same way back.
  Pages()->SelectPageByName(L"settings");
  RunEffects(300);
  EXPECT_TRUE(page->HasFlag(MxpUINode::kFlagVisible));
  Pages()->SelectPageByName(ContactPage::kPageId);
  RunEffects(300);
  EXPECT_EQ(page->GetBackTarget(), L"phonesearch");
  // Entered without an id: the contact shown before stays.
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Kai Pretend");

  Frame();
  Tap(Centre(page->GetBackButton()));
  EXPECT_EQ(Current(), L"phonesearch");
  // An id that is no contact shows nothing new.
  Pages()->SelectPage(ContactPage::kPageId, {{L"oid", L"not a number"}});
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Kai Pretend");
}

TEST_F(ContactPageTest, AContactOpenedBeforeThePagesFilterHasLoadedIsShownAllTheSame) {
  contacts.contacts = {Contact(8, L"Kai", L"Pretend", L"+1 555 0112")};
  page = new ContactPage(Engine(), jobs.Get(), tasks);
  Register(page, ContactPage::kPageId);
  Register(new StubPage(Engine()), L"phonebook");
  // The worker has not run the filter's first load yet.
  Open(8);
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Kai Pretend");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0]->GetKind(), NumberListItem::kMobile);
}

// Photos as address books export them: a JPEG (most cards), a PNG declared
// as JPEG (the data's signature decides) and a JPEG cut short, which shows
// no photo and says why in the log.
TEST_F(ContactPageTest, JpegAndPngPhotosFromVCardsShowAndADamagedOneDoesNot) {
  std::string out;
  if (testsupport::RunCommand("command -v convert >/dev/null 2>&1", &out) != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  testsupport::TempDir dir;
  const std::string jpeg = dir.File("face.jpg");
  ASSERT_EQ(testsupport::RunCommand("convert -size 96x96 gradient:orange-purple '" + jpeg + "' 2>&1", &out), 0)
      << out;
  std::string jpegBytes;
  ASSERT_TRUE(plat::ReadWholeFile(jpeg, &jpegBytes));
  const std::vector<uint8_t> png = PictureBytes();
  auto base64 = [](const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t word = static_cast<uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) word |= static_cast<uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) word |= static_cast<uint8_t>(bytes[i + 2]);
      const size_t n = std::min<size_t>(3, bytes.size() - i);
      for (size_t k = 0; k < 4; ++k) text += k <= n ? kDigits[(word >> (18 - 6 * k)) & 63] : '=';
    }
    // Folded at 75 characters, as exporters write it.
    std::string folded;
    for (size_t i = 0; i < text.size(); i += 74) folded += (i == 0 ? "" : "\r\n ") + text.substr(i, 74);
    return folded;
  };
  auto card = [&](const char* name, const std::string& photo) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + name + ";Photo;;;\r\nFN:Photo " + name +
           "\r\nTEL;TYPE=CELL:555 01" + std::to_string(std::strlen(name)) + "\r\nPHOTO;ENCODING=b;TYPE=JPEG:" +
           base64(photo) + "\r\nEND:VCARD\r\n";
  };
  const std::string text = card("Jpeg", jpegBytes) + card("Png", std::string(png.begin(), png.end())) +
                           card("Cut", jpegBytes.substr(0, jpegBytes.size() * 2 / 3));
  const std::vector<plat::VCard> cards = plat::VCardParser::Parse(text, "photos.vcf");
  ASSERT_EQ(cards.size(), 3u);
  for (size_t i = 0; i < cards.size(); ++i) {
    contacts.contacts.push_back(plat::VCardContactsStore::ToContactRecord(cards[i], 40 + static_cast<uint32_t>(i)));
  }
  MakePage();

  for (uint32_t oid : {40u, 41u}) {
    SCOPED_TRACE(oid);
    Open(oid);
    EXPECT_TRUE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
    MxpUITexture* photo = page->GetPhoto()->GetTexture();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->GetWidth(), 106u);
    EXPECT_EQ(photo->GetHeight(), 106u);
  }
  testing::internal::CaptureStderr();
  Open(42);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(page->GetNameLabel()->GetText(), L"Photo Cut");
  EXPECT_FALSE(page->GetPhoto()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_NE(log.find("JPEG image"), std::string::npos) << log;
}
