// The dialer: keys type the number and search the contacts by their
// letters, one filter request at a time; rows come from the contacts
// worker through the page's queues.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Phone/PhoneBookListItem.h"
#include "VelaPanel/Phone/PhoneSearchPage.h"
#include "framework/phonepages/PhonePagesFixture.h"

using phonepagestest::StubPage;

namespace {

// A worker so quick that each job has run and reported before AddJob
// returns.
class AtOnceJobs : public IBackgroundMgr {
 public:
  int32_t AddJob(IBackgroundJob* job, int32_t, uint32_t) override {
    bool touch = true;
    job->executeJob(&touch, nullptr);
    return 1;
  }
  int32_t IsJobRunning(IBackgroundJob*) override { return 0; }
  bool RemoveJob(IBackgroundJob*) override { return true; }
};

class PhoneSearchPageTest : public phonepagestest::PhonePagesFixture {
 protected:
  void MakePage() {
    page = new PhoneSearchPage(Engine(), jobs.Get());
    Register(page, PhoneSearchPage::kPageId);
    for (const wchar_t* id : {L"phonebook", L"contact", L"player"}) Register(new StubPage(Engine()), id);
    Settle();
  }
  void Enter() {
    Pages()->SelectPageByName(PhoneSearchPage::kPageId);
    RunEffects(300);
    Settle();
  }
  // A tap on a key of the portrait keypad, without running the filter.
  void Key(int index) { Tap(Centre(page->GetKey(false, index))); }
  // Keys, each followed by the filter's work.
  void Type(const std::wstring& digits) {
    for (wchar_t d : digits) {
      Key(d - L'0');
      Settle(4);
    }
    Run(300);  // the rows show their texts
  }
  std::vector<PhoneBookListItem*> Rows() {
    std::vector<PhoneBookListItem*> rows;
    for (int i = 0; i < page->GetResultList()->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<PhoneBookListItem*>(page->GetResultList()->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::wstring> RowNames() {
    std::vector<std::wstring> names;
    for (PhoneBookListItem* row : Rows()) names.push_back(row->GetName());
    return names;
  }
  StubPage* Stub(const wchar_t* id) { return dynamic_cast<StubPage*>(Pages()->GetPage(id)); }

  PhoneSearchPage* page = nullptr;
  // Outlives the pages, which go in TearDown.
  RefPtr<AtOnceJobs> atOnce{new AtOnceJobs()};
};

using Names = std::vector<std::wstring>;

class QvgaPhoneSearchPageTest : public PhoneSearchPageTest {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }
};

// The count of rows beyond the first two: three digits end where the
// count's place ends, right-aligned and inside the screen.
void ExpectCountInside(PhoneSearchPage* page, int32_t screenWidth, int32_t placeRight) {
  UIComponentText* label = page->GetCountLabel();
  for (uint32_t rows : {3u, 201u, 1001u}) {
    SCOPED_TRACE(rows);
    page->SetResultCountText(rows);
    ASSERT_TRUE(label->HasFlag(MxpUINode::kFlagVisible));
    EXPECT_EQ(label->GetText(), L"(" + std::to_wstring(rows - 2) + L")");
    EXPECT_FALSE(label->IsTruncated());
    const int32_t left = -label->ScreenToLocalX(0);
    const int32_t right = left + MxpFixedToInt(label->GetWidth());
    EXPECT_EQ(right, placeRight);
    EXPECT_LE(right, screenWidth);
    const std::vector<TextPiece> pieces = label->GetPieces();
    ASSERT_FALSE(pieces.empty());
    EXPECT_GE(left + pieces.front().x, 0);
    EXPECT_EQ(pieces.back().x + pieces.back().width, MxpFixedToInt(label->GetWidth()));
  }
}

}  // namespace

TEST_F(PhoneSearchPageTest, KeysSearchByTheirLettersOneRequestAtATime) {
  contacts.contacts = {Contact(1, L"Ada", L"Example", L"+1 555 0100"), Contact(2, L"Bo", L"Testperson", L"+1 555 0131"),
                       Contact(3, L"Cleo", L"Sample", L"+1 555 0102"), Contact(4, L"Jules", L"Madeup", L"555 0111")};
  MakePage();
  Enter();
  EXPECT_TRUE(page->GetHintLabel()->HasFlag(MxpUINode::kFlagVisible));

  // Two keys before the filter has worked: the second waits for the first.
  Key(2);
  Key(3);
  EXPECT_EQ(page->GetEnteredText(), L"23");
  EXPECT_TRUE(page->IsRequestInFlight());
  EXPECT_EQ(page->GetQueuedKeyCount(), 1u);
  Settle(6);
  EXPECT_EQ(page->GetQueuedKeyCount(), 0u);
  Run(300);
  EXPECT_EQ(RowNames(), Names{L"Ada Example"});
  EXPECT_FALSE(page->GetHintLabel()->HasFlag(MxpUINode::kFlagVisible));

  // Erasing takes one step off: the 2abc contacts are back, the first two
  // shown and one more counted.
  Tap(Centre(page->GetEraseButton()));
  EXPECT_EQ(page->GetEnteredText(), L"2");
  Settle(4);
  Run(300);
  EXPECT_EQ(RowNames(), (Names{L"Ada Example", L"Bo Testperson", L"Cleo Sample"}));
  EXPECT_EQ(page->GetCountLabel()->GetText(), L"(1)");
  EXPECT_TRUE(page->GetCountLabel()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(page->GetMoreButton()->HasFlag(MxpUINode::kFlagVisible));

  // Found by its number: the digits matched are highlighted.
  Tap(Centre(page->GetEraseButton()));
  Settle(4);
  Type(L"5");
  ASSERT_EQ(RowNames(), Names{L"Jules Madeup"});
  EXPECT_EQ(Rows()[0]->GetNumber(), L"555 0111");
  EXPECT_EQ(Rows()[0]->GetHighlight(), L"5");

  // The call key dials what was typed.
  Key(PhoneSearchPage::kCallKey);
  EXPECT_EQ(phone.PlacedCalls(), Names{L"5"});
}

TEST_F(PhoneSearchPageTest, EditingRulesOfTheEnteredText) {
  MakePage();
  Enter();
  // Holding 0 on an empty text types a plus sign, and its release no 0.
  LongPress(Centre(page->GetKey(false, 0)));
  EXPECT_EQ(page->GetEnteredText(), L"+");
  LongPress(Centre(page->GetKey(false, 0)));
  EXPECT_EQ(page->GetEnteredText(), L"+");
  Key(0);
  EXPECT_EQ(page->GetEnteredText(), L"+0");
  Settle(6);

  // Erasing a key that was not sent yet takes it off the queue.
  Key(7);
  Key(8);
  EXPECT_EQ(page->GetQueuedKeyCount(), 1u);
  Tap(Centre(page->GetEraseButton()));
  EXPECT_EQ(page->GetQueuedKeyCount(), 0u);
  EXPECT_EQ(page->GetPendingRemoves(), 0u);
  EXPECT_EQ(page->GetEnteredText(), L"+07");
  Settle(6);

  // Erasing with nothing typed takes nothing off the filter.
  for (int i = 0; i < 5; ++i) Tap(Centre(page->GetEraseButton()));
  EXPECT_EQ(page->GetEnteredText(), L"");
  Settle(8);
  EXPECT_EQ(page->GetPendingRemoves(), 0u);
  EXPECT_FALSE(page->IsRequestInFlight());

  // At most 40 characters.
  for (int i = 0; i < 41; ++i) Key(1 + i % 9);
  EXPECT_EQ(page->GetEnteredText().size(), PhoneSearchPage::kMaxTextLength);
  Settle(45);
  EXPECT_FALSE(page->IsRequestInFlight());
  EXPECT_EQ(page->GetQueuedKeyCount(), 0u);
}

TEST_F(PhoneSearchPageTest, HoldingEraseWhileAKeyIsStillWithTheFilterStartsAFreshSearch) {
  contacts.contacts = {Contact(1, L"Ada", L"Example", L"+1 555 0100"), Contact(4, L"Jules", L"Madeup", L"555 0111")};
  MakePage();
  Enter();
  // The key's step is sent but the worker has not run it yet.
  Key(2);
  ASSERT_TRUE(page->IsRequestInFlight());
  LongPress(Centre(page->GetEraseButton()));
  EXPECT_EQ(page->GetEnteredText(), L"");
  Settle(6);
  EXPECT_TRUE(Rows().empty());

  // The next search starts from no step at all.
  Type(L"5");
  EXPECT_EQ(RowNames(), Names{L"Jules Madeup"});

  // Another tab tapped while a key is with the filter: back on the page,
  // the search is new too.
  LongPress(Centre(page->GetEraseButton()));
  Settle(6);
  Key(2);
  ASSERT_TRUE(page->IsRequestInFlight());
  Pages()->SelectPageByName(L"player");
  RunEffects(300);
  Enter();
  EXPECT_EQ(page->GetEnteredText(), L"");
  Type(L"5");
  EXPECT_EQ(RowNames(), Names{L"Jules Madeup"});
}

TEST_F(PhoneSearchPageTest, AReportThatComesBeforeThePostReturnsDoesNotStallTheSearch) {
  contacts.contacts = {Contact(4, L"Jules", L"Madeup", L"555 0111")};
  page = new PhoneSearchPage(Engine(), atOnce.Get());
  Register(page, PhoneSearchPage::kPageId);
  Enter();
  EXPECT_FALSE(page->IsRequestInFlight());
  Type(L"5");
  EXPECT_EQ(RowNames(), Names{L"Jules Madeup"});
}

TEST_F(PhoneSearchPageTest, ARowOpensItsContactAndTheSearchIsKeptForTheWayBack) {
  contacts.contacts = {Contact(100001, L"Ada", L"Example", L"+1 555 0100"),
                       Contact(100002, L"Bo", L"Testperson", L"+1 555 0131")};
  MakePage();
  Enter();
  Type(L"2");
  ASSERT_EQ(Rows().size(), 2u);

  LongPress(Centre(Rows()[1]));
  ASSERT_EQ(Stub(L"contact")->entries.size(), 1u);
  EXPECT_EQ(Stub(L"contact")->entries[0], (PageParameters{{L"oid", L"100002"}}));
  EXPECT_TRUE(phone.PlacedCalls().empty());
  RunEffects(300);
  Settle();

  // Back from the contact: the same text and rows.
  Pages()->SelectPageByName(PhoneSearchPage::kPageId);
  RunEffects(300);
  Settle();
  Run(300);
  EXPECT_EQ(page->GetEnteredText(), L"2");
  EXPECT_EQ(RowNames(), (Names{L"Ada Example", L"Bo Testperson"}));
  Tap(Centre(Rows()[0]));
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls(), Names{L"+1 555 0100"});
  phone.EndCall();

  // Another tab, then back: a new search.
  Pages()->SelectPageByName(L"player");
  RunEffects(300);
  Settle();
  EXPECT_TRUE(Rows().empty());
  Enter();
  EXPECT_EQ(page->GetEnteredText(), L"");
  EXPECT_TRUE(page->GetHintLabel()->HasFlag(MxpUINode::kFlagVisible));
  Type(L"2");
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(PhoneSearchPageTest, TheKeypadSlidesAwayForTheWholeList) {
  for (uint32_t i = 0; i < 5; ++i) {
    contacts.contacts.push_back(Contact(i + 1, (L"A" + std::to_wstring(i)).c_str(), L"", L"555 0100"));
  }
  MakePage();
  Enter();
  Type(L"2");
  ASSERT_EQ(Rows().size(), 5u);
  EXPECT_EQ(page->GetCountLabel()->GetText(), L"(3)");
  Tap(Centre(page->GetMoreButton()));
  Run(400);
  EXPECT_EQ(page->GetKeypadState(), PhoneSearchPage::kKeypadHidden);
  EXPECT_FALSE(page->GetDialer(false)->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_TRUE(page->GetKeypadButton()->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetResultList()->GetHeight(), MxpIntToFixed(500));
  EXPECT_FALSE(page->GetMoreButton()->HasFlag(MxpUINode::kFlagVisible));

  Tap(Centre(page->GetKeypadButton()));
  Run(400);
  EXPECT_EQ(page->GetKeypadState(), PhoneSearchPage::kKeypadShown);
  EXPECT_TRUE(page->GetDialer(false)->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetDialer(false)->GetPosition().y, MxpIntToFixed(272));
  EXPECT_EQ(page->GetResultList()->GetHeight(), MxpIntToFixed(200));
  EXPECT_TRUE(page->GetMoreButton()->HasFlag(MxpUINode::kFlagVisible));
  // Typing works again.
  Key(3);
  EXPECT_EQ(page->GetEnteredText(), L"23");
}

TEST(PhoneSearchKeysTest, EachKeyStandsForItsDigitAndLetters) {
  EXPECT_EQ(PhoneSearchPage::GetKeyCharacters(L'2').substr(0, 4), L"2abc");
  EXPECT_NE(PhoneSearchPage::GetKeyCharacters(L'2').find(L'\u00E5'), std::wstring::npos);  // å
  EXPECT_EQ(PhoneSearchPage::GetKeyCharacters(L'7').substr(0, 5), L"7pqrs");
  EXPECT_EQ(PhoneSearchPage::GetKeyCharacters(L'9'), L"9wxyz");
  EXPECT_EQ(PhoneSearchPage::GetKeyCharacters(L'+'), L"+");
  EXPECT_EQ(PhoneSearchPage::GetKeyCharacters(L'#'), L"");
}

TEST_F(PhoneSearchPageTest, AThreeDigitCountStaysOnTheScreen) {
  MakePage();
  Enter();
  Frame();
  ExpectCountInside(page, 480, 479);
}

TEST_F(QvgaPhoneSearchPageTest, AThreeDigitCountStaysOnTheTurnedSmallScreen) {
  MakePage();
  Rotate(false);  // 240 x 320: in landscape the count is not shown
  Enter();
  Frame();
  ExpectCountInside(page, 240, 236);
}
