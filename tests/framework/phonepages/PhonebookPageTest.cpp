// The call-log page: the list rebuilt from the call log as a UI task, the
// missed-call count for the tab's badge, dialling and the contact look-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "VelaPanel/Lists/LongpressIndicator.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Phone/CallLogListItem.h"
#include "VelaPanel/Phone/PhonebookPage.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "framework/phonepages/PhonePagesFixture.h"
#include "support/TestSupport.h"

using phonepagestest::StubPage;

namespace {

class BadgeRecorder : public IPhoneCallLogListener {
 public:
  void OnMissedCallCountChanged(uint32_t count) override { counts.push_back(count); }
  std::vector<uint32_t> counts;
};

class PhonebookPageTest : public phonepagestest::PhonePagesFixture {
 protected:
  void TearDown() override {
    // The page goes first, with what it queued.
    PhonePagesFixture::TearDown();
    delete content;
    if (ring != nullptr) MxpUITaskManager::Release(ring);
  }
  // tasks: the ring that rebuilds the list (null: the UI logic's).
  void MakePage(MxpUITaskManager* tasks = nullptr) {
    content = new VelaContentMgr(jobs.Get());
    indicator = new LongpressIndicator(Engine());
    Root()->AddChild(indicator);
    page = new PhonebookPage(Engine(), jobs.Get(), tasks);
    page->SetContentManager(content);
    page->SetLongpressIndicator(indicator);
    page->SetCallLogListener(&badge);
    Register(page, PhonebookPage::kPageId);
    for (const wchar_t* id : {L"navigation", L"phonesearch", L"contact", L"settings"}) {
      stubs.push_back(Register(new StubPage(Engine()), id));
    }
    Settle();
  }
  void Enter() {
    Pages()->SelectPageByName(PhonebookPage::kPageId);
    RunEffects(300);
    Settle();
  }
  std::vector<CallLogListItem*> Rows() {
    std::vector<CallLogListItem*> rows;
    for (int i = 0; i < page->GetCallList()->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<CallLogListItem*>(page->GetCallList()->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }
  std::wstring InfoText() {
    for (int i = 0; i < page->GetCallList()->GetChildCount(); ++i) {
      if (auto* info = dynamic_cast<InfoListItem*>(page->GetCallList()->GetChildAt(i))) {
        return info->GetLabel()->GetText();
      }
    }
    return L"";
  }
  StubPage* Stub(const wchar_t* id) { return dynamic_cast<StubPage*>(Pages()->GetPage(id)); }

  VelaContentMgr* content = nullptr;
  // A ring without a worker: its rebuilds run when the test says.
  MxpUITaskManager* ring = nullptr;
  LongpressIndicator* indicator = nullptr;
  PhonebookPage* page = nullptr;
  std::vector<StubPage*> stubs;
  BadgeRecorder badge;
};

}  // namespace

TEST_F(PhonebookPageTest, AnEmptyLogShowsNoCallsAndClearsTheBadge) {
  MakePage();
  EXPECT_EQ(InfoText(), L"No calls");
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(page->GetArrowControl()->HasFlag(MxpUINode::kFlagVisible));
  // Built while hidden: the badge hears 0.
  EXPECT_EQ(badge.counts, std::vector<uint32_t>{0});
  EXPECT_EQ(page->GetLoadState(), Page::kLoaded);
}

TEST_F(PhonebookPageTest, RowsFollowTheLogAndATapCallsTheNumberBack) {
  AddCall(60, plat::kCallKindIncoming, L"+1 555 0100", L"Ada Example");
  AddCall(30, plat::kCallKindMissed, L"555 0199", L"");
  MakePage();
  Enter();
  std::vector<CallLogListItem*> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(InfoText(), L"");
  Run(600);  // shown long enough to read the records
  EXPECT_EQ(rows[0]->GetFirstLine()->GetText(), L"555 0199");  // newest first, as the log lists it
  EXPECT_EQ(rows[1]->GetFirstLine()->GetText(), L"Ada Example");
  // Rows added to the shown page take input.
  EXPECT_TRUE(rows[1]->IsActive());

  Tap(Centre(rows[1]));
  RunEffects(320);
  EXPECT_EQ(phone.PlacedCalls(), std::vector<std::wstring>{L"+1 555 0100"});

  // The call ends: the list is read again and shows it first.
  phone.AnswerCall();
  phone.EndCall();
  EXPECT_TRUE(page->IsReloadPending());
  Settle();
  Run(600);
  rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->GetIconName(), L"icon_outgoing_call.png");
}

TEST_F(PhonebookPageTest, MissedCallsWhileHiddenReachTheBadgeAndEnteringClearsThem) {
  MakePage();
  Enter();
  badge.counts.clear();
  phone.InjectMissedCall(L"555 0101", L"");  // seen: not counted
  Settle();
  EXPECT_EQ(page->GetUnseenMissedCalls(), 0u);
  EXPECT_TRUE(badge.counts.empty());

  Pages()->SelectPageByName(L"navigation");
  RunEffects(300);
  EXPECT_FALSE(page->HasFlag(MxpUINode::kFlagVisible));
  phone.InjectMissedCall(L"555 0102", L"");
  phone.InjectMissedCall(L"555 0103", L"");
  Settle();
  EXPECT_EQ(page->GetUnseenMissedCalls(), 2u);
  ASSERT_FALSE(badge.counts.empty());
  EXPECT_EQ(badge.counts.back(), 2u);
  EXPECT_EQ(Rows().size(), 3u);

  badge.counts.clear();
  Enter();
  EXPECT_EQ(badge.counts.front(), 0u);
  EXPECT_EQ(page->GetUnseenMissedCalls(), 0u);
}

// The rebuild on the UI task thread only hands the count over: the badge
// hears it in the next frame's pass on the render thread. Entered between
// the two, the page's "0" is the last word, not the count from before.
TEST_F(PhonebookPageTest, TheBadgeHearsTheRebuildsCountOnlyInTheNextFrame) {
  MakePage();
  Pages()->SelectPageByName(L"navigation");
  RunEffects(300);
  Settle();
  for (const bool enterBeforeTheFrame : {false, true}) {
    SCOPED_TRACE(enterBeforeTheFrame);
    badge.counts.clear();
    phone.InjectMissedCall(L"555 0102", L"");
    phone.InjectMissedCall(L"555 0103", L"");
    const uint32_t unseen = enterBeforeTheFrame ? 4 : 2;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return page->IsReloadPending() && page->GetUnseenMissedCalls() == unseen; }));
    Frame();  // queues the rebuild
    logic->GetTaskManager()->RunUntilIdle();
    ASSERT_EQ(page->GetLoadState(), Page::kLoaded);
    EXPECT_TRUE(badge.counts.empty());
    if (!enterBeforeTheFrame) {
      Frame();
      EXPECT_EQ(badge.counts, std::vector<uint32_t>{2});
      continue;
    }
    Enter();
    ASSERT_FALSE(badge.counts.empty());
    for (uint32_t count : badge.counts) EXPECT_EQ(count, 0u);
  }
}

// Each reload throws the list away and queues a rebuild. A rebuild queued
// before a newer reload (missed calls in a row, faster than the task thread)
// is overtaken, whether it runs before or after the newer one: only the
// newest fills the list, so every call shows once.
TEST_F(PhonebookPageTest, ARebuildOvertakenByANewerReloadAddsNoRows) {
  ASSERT_EQ(MxpUITaskManager::CreateInstanceWithoutWorker(&ring), S_OK);
  AddCall(60, plat::kCallKindIncoming, L"+1 555 0100", L"Ada Example");
  MakePage(ring);
  ring->RunUntilIdle();
  Settle();
  ASSERT_EQ(Rows().size(), 1u);
  ASSERT_EQ(page->GetLoadState(), Page::kLoaded);

  for (const wchar_t* number : {L"555 0101", L"555 0102"}) {
    phone.InjectMissedCall(number, L"");
    ASSERT_TRUE(page->IsReloadPending());
    Frame();  // the list emptied and its rebuild queued, not yet run
    EXPECT_TRUE(Rows().empty());
  }
  ring->RunUntilIdle();
  Frame();
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(page->GetLoadState(), Page::kLoaded);
  EXPECT_FALSE(page->IsReloadPending());
}

TEST_F(PhonebookPageTest, ALongPressOpensTheContactWithTheCallersDigits) {
  plat::ContactRecord longer = Contact(7, L"Ada", L"Other", L"+1 555 01009");  // same start, one digit more
  plat::ContactRecord ada = Contact(9, L"Ada", L"Example", L"555 0200");
  ada.workNumber = L"+1 (555) 0100";
  contacts.contacts = {longer, ada, Contact(11, L"Bo", L"Testperson", L"+1 555 0131")};
  AddCall(90, plat::kCallKindIncoming, L"+1 555 0131", L"Bo Testperson");
  AddCall(60, plat::kCallKindIncoming, L"+1-555-0100", L"Ada Example");
  AddCall(30, plat::kCallKindIncoming, L"+1 555 0777", L"Ada Unknown");
  MakePage();
  Enter();
  ASSERT_TRUE(page->AreContactsReady());
  Run(600);
  std::vector<CallLogListItem*> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(page->FindContactForNumber(L"+1-555-0100", L"Ada Example"), 9u);
  EXPECT_EQ(page->FindContactForNumber(L"+1 555 0131", L"Bo Testperson"), 11u);
  // A name no contact's name field begins with (a company known by its
  // display name only): the number still finds its contact.
  EXPECT_EQ(page->FindContactForNumber(L"+1 555 0131", L"Zed"), 11u);
  EXPECT_EQ(page->FindContactForNumber(L"+1 555 0199", L"Zed"), 0u);
  EXPECT_EQ(page->FindContactForNumber(L"", L"Ada Example"), 0u);

  StubPage* contact = Stub(L"contact");
  LongPress(Centre(rows[0]));  // a number no contact has
  EXPECT_TRUE(contact->entries.empty());
  EXPECT_EQ(Current(), PhonebookPage::kPageId);
  LongPress(Centre(rows[1]));
  ASSERT_EQ(contact->entries.size(), 1u);
  // A one-digit id opens the contact too.
  EXPECT_EQ(contact->entries[0], (PageParameters{{L"oid", L"9"}}));
  EXPECT_EQ(Current(), L"contact");
  EXPECT_TRUE(phone.PlacedCalls().empty());
}

TEST_F(PhonebookPageTest, TheKeypadOpensTheDialerAndSettingsStartNoSlide) {
  MakePage();
  Enter();
  Frame();
  Tap(Centre(page->GetKeypadButton()));
  EXPECT_EQ(Current(), L"phonesearch");
  EXPECT_EQ(page->GetTransitionType(L"phonebook", L"phonesearch"), Page::kSlideOutUp);
  EXPECT_EQ(page->GetTransitionType(L"phonesearch", L"phonebook"), Page::kSlideDownFromAbove);
  EXPECT_EQ(page->GetTransitionType(L"contact", L"phonebook"), Page::kSlideInFromLeft);
  EXPECT_EQ(page->GetTransitionType(L"phonebook", L"settings"), Page::kFadeOut);
  EXPECT_EQ(page->GetTransitionType(L"settings", L"phonebook"), Page::kFadeIn);

  Enter();
  Pages()->SelectPageByName(L"settings");
  RunEffects(300);
  // A dialog-like page over it leaves it standing.
  EXPECT_TRUE(page->HasFlag(MxpUINode::kFlagVisible));
  EXPECT_EQ(page->GetPosition().x, page->BaseX());
}
