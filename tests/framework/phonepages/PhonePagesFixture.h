// The phone tab's pages and rows on the headless UI logic with a fake clock,
// over the simulated phone (call log in memory, calls that wait to be told)
// and a contacts store in memory. The contacts filters' jobs run on the
// test thread (`jobs`); pointer input goes through the real input manager.
#pragma once

#include <string>
#include <vector>

#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Shell/Page.h"
#include "framework/panellists/PanelListsFixture.h"
#include "framework/phone/PhoneTestSupport.h"

namespace phonepagestest {

// A page that records how it was entered.
class StubPage : public Page {
 public:
  explicit StubPage(MxpUIEngine* engine) : Page(engine) {}
  void Activate(PageParameters& parameters) override { entries.push_back(parameters); }
  void Deactivate() override {}
  std::vector<PageParameters> entries;

 protected:
  ~StubPage() override = default;
};

class PhonePagesFixture : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    LoadStretchTemplates();
    ClearPhoneState();
    ContactsCache::ReleaseInstance();
    phone.SetCallLogFile("");
    phone.SetCallTimings(0, 0, 0);
  }
  void TearDown() override {
    // The pages go with the UI logic, before what they read.
    PanelListsFixture::TearDown();
    ContactsCache::ReleaseInstance();
    ClearPhoneState();
  }
  static void ClearPhoneState() {
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath);
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath);
  }

  UIPageManager* Pages() { return logic->getPageManager(); }
  template <class T>
  T* Register(T* page, const wchar_t* id) {
    page->SetPageId(id);
    Root()->AddChild(page);
    EXPECT_TRUE(Pages()->RegisterPage(page));
    return page;
  }
  std::wstring Current() {
    std::wstring id;
    Pages()->GetCurrentPageName(&id);
    return id;
  }

  // A call `secondsAgo` before the clock's time.
  void AddCall(int64_t secondsAgo, uint32_t kind, const std::wstring& number, const std::wstring& name) {
    plat::CallLogRecord record;
    record.startTime = plat::FileTimeFromUnixMs(clock.UnixTimeMs() - secondsAgo * 1000);
    record.endTime = record.startTime;
    record.kind = kind;
    record.number = number;
    record.name = name;
    phone.AddCallRecord(record);
  }
  static plat::ContactRecord Contact(uint32_t oid, const wchar_t* first, const wchar_t* last, const wchar_t* mobile) {
    plat::ContactRecord record = phonetest::Contact(oid, first, last);
    record.mobileNumber = mobile;
    return record;
  }

  // Frames, UI tasks and the contacts jobs until all is quiet.
  void Settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
      jobs->RunUntilIdle();
      logic->GetTaskManager()->RunUntilIdle();
      Frame();
    }
  }
  // Moves the clock in frames of `step` ms.
  void Run(uint32_t ms, uint32_t step = 50) {
    for (uint32_t done = 0; done < ms; done += step) {
      clock.Advance(step);
      Frame();
    }
  }
  // The window pixel at the middle of a node (after a frame placed it).
  static MxpPoint Centre(MxpUINode* node) {
    const int32_t left = -node->ScreenToLocalX(0);
    const int32_t top = -node->ScreenToLocalY(0);
    return {left + MxpFixedToInt(node->GetWidth()) / 2, top + MxpFixedToInt(node->GetHeight()) / 2};
  }
  void Tap(const MxpPoint& at) {
    input().OnLButtonDown(at.x, at.y);
    Run(50);
    input().OnLButtonUp(at.x, at.y);
    Run(50);
  }
  // Held past the input manager's long press.
  void LongPress(const MxpPoint& at) {
    input().OnLButtonDown(at.x, at.y);
    Run(1000);
    input().OnLButtonUp(at.x, at.y);
    Run(50);
  }

  phonetest::MemoryContactsStore contacts;
  plat::ScopedContactsStore scopedContacts{&contacts};
  plat::SimulatedPhone phone;
  plat::ScopedPhoneService scopedPhone{&phone};
  RefPtr<BackgroundMgr> jobs{new BackgroundMgr(0, false)};
};

}  // namespace phonepagestest
