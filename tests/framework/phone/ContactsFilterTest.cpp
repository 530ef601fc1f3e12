#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Contacts/ContactInformation.h"
#include "Source/Contacts/ContactSearchForms.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Contacts/ContactsFilter.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Jobs/BackgroundMgrRegistry.h"
#include "Source/Media/IStream.h"
#include "Source/Runtime/MxpKeepAlive.h"
#include "framework/phone/PhoneTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Result = std::map<uint32_t, uint32_t>;  // oid -> bits of the candidates in the result
using Reports = std::vector<std::pair<uint32_t, uint32_t>>;  // (count, cookie)

// The characters a dialer key stands for.
std::wstring Key(wchar_t digit) {
  switch (digit) {
    case L'2': return L"2abc";
    case L'3': return L"3def";
    case L'4': return L"4ghi";
    case L'5': return L"5jkl";
    case L'6': return L"6mno\u00f6\u00f4\u00f3\u00f1";
    case L'7': return L"7pqrs";
    case L'8': return L"8tuv";
    case L'9': return L"9wxyz";
    default: return std::wstring(1, digit);
  }
}

class Listener : public IContactsCacheListener {
 public:
  void OnFilterResult(uint32_t count, uint32_t cookie) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.emplace_back(count, cookie);
  }
  Reports Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    Reports out;
    out.swap(m_reports);
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reports.size();
  }

 private:
  std::mutex m_lock;
  Reports m_reports;
};

Result Walk(ContactsFilter& filter) {
  Result result;
  for (ContactsFilter::ResultIterator it = filter.Begin(); it != filter.End(); ++it) {
    EXPECT_NE(it.GetContact(), nullptr) << it.GetOid();
    result[it.GetOid()] = it.GetBits();
  }
  return result;
}

std::vector<plat::ContactRecord> Contacts() {
  using phonetest::Contact;
  std::vector<plat::ContactRecord> c;
  c.push_back(Contact(11, L"Adam", L"Smith"));
  c.back().mobileNumber = L"+1 555 0101";
  c.push_back(Contact(12, L"Ann"));
  c.push_back(Contact(13, L"Zed"));
  c.back().mobileNumber = L"2345";
  c.push_back(Contact(14, L"\u00d6laf", L"\u00d6stlund"));
  c.push_back(Contact(15, L"Quinn"));
  c.back().homeNumber = L"+49 40 123";
  c.push_back(Contact(16, L"Xena"));
  c.back().workNumber = L"(040) 123";
  c.push_back(Contact(17, L""));  // no name, no number
  c.push_back(Contact(18, L"bea", L"Carter"));
  c.back().middleName = L"Dee";
  return c;
}

class ContactsFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ContactsCache::ReleaseInstance();
    m_store.contacts = Contacts();
  }
  void TearDown() override { ContactsCache::ReleaseInstance(); }

  phonetest::MemoryContactsStore m_store;
  plat::ScopedContactsStore m_scopedStore{&m_store};
  RefPtr<BackgroundMgr> m_mgr{new BackgroundMgr(0, false)};
  Listener m_listener;
};


}  // namespace

TEST_F(ContactsFilterTest, FirstStepComesFromTheInitialCharacters) {
  ContactsFilter filter(nullptr, kContactAllFields, m_mgr.Get());
  const struct {
    const wchar_t* step;
    Result result;
  } cases[] = {
      {L"2abc", {{13, 0x100}, {11, 0x1}, {12, 0x1}, {18, 0x3}}},
      {L"\u00f6", {{14, 0x3}}},            // an accented initial, upper-cased
      {L"0", {{16, 0x8}}},                 // (040) 123: its first digit
      {L"+", {{11, 0x100}, {15, 0x40}}},   // the leading plus sign
      {L"4", {{15, 0x40}}},                // +49 40 123: the first digit after it
      {L"5jkl", {}},                       // no field starts with these
      // Every plain letter, digit and the plus sign: not the accented initial,
      // and the contact without name and numbers has nothing to be found by.
      {L"abcdefghijklmnopqrstuvwxyz0123456789+",
       {{11, 0x103}, {12, 0x1}, {13, 0x101}, {15, 0x41}, {16, 0x9}, {18, 0x7}}},
  };
  for (const auto& c : cases) {
    filter.Reset();
    EXPECT_EQ(filter.AddFilter(c.step), c.result.size()) << c.step;
    EXPECT_EQ(Walk(filter), c.result) << c.step;
  }
  // All contacts, also the one without name and numbers, with every bit.
  filter.Reset();
  const Result all = Walk(filter);
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(all.at(17), kContactAllFields);
}

TEST(ContactsMatchTest, FieldsAndNumbersMatchStepByStep) {
  const struct {
    std::initializer_list<const wchar_t*> steps;
    const wchar_t* text;
    bool field;
    bool number;
  } cases[] = {
      {{L"2abc", L"3def"}, L"Adam", true, false},
      {{L"2abc", L"3def"}, L"Ann", false, false},
      {{L"2abc", L"3def"}, L"A", false, false},  // shorter than the stack
      {{L"\u00f6"}, L"\u00d6laf", true, false},
      {{}, L"x", true, true},  // no steps: anything not empty
      {{}, L"", false, false},
      {{L"4", L"9"}, L"+49 40 123", false, true},
      {{L"+", L"4", L"9"}, L"+49 40 123", true, true},
      {{L"4ghi"}, L"+49", false, true},   // the plus sign is skipped
      {{L"+"}, L"+49", true, true},
      {{L"+"}, L"0049", false, false},    // never without a leading plus sign
      {{L"0", L"4"}, L"(040) 123", false, true},
      {{L"2abc", L"3def"}, L"2-3", false, true},
      {{L"2abc", L"3def", L"4"}, L"23", false, false},  // no digit left
      {{L"a"}, L"a1", true, false},  // only the step's digits count for numbers
  };
  for (const auto& c : cases) {
    ContactsFilter::FilterStack stack(kContactAllFields);
    for (const wchar_t* step : c.steps) stack.Push(step);
    EXPECT_EQ(ContactsFilter::MatchField(stack, c.text), c.field) << c.text;
    EXPECT_EQ(ContactsFilter::MatchNumber(stack, c.text), c.number) << c.text;
  }
}

// The prepared forms the filter steps with agree with matching the records
// themselves, for every field, stack, mask and set of bits still open; a
// contact they cannot hold is left to its record.
TEST(ContactsMatchTest, PreparedFormsMatchAsTheRecordsDo) {
  std::vector<plat::ContactRecord> odd;
  odd.push_back(phonetest::Contact(30, L"\u015eEVKET", L"Stra\u00dfe"));
  odd.back().middleName = L"\u0414\u043c\u0438\u0442\u0440\u0438\u0439";
  odd.back().mobileNumber = L"abc";  // no digit
  odd.back().homeNumber = L"+";
  odd.back().carNumber = L"++49";
  odd.push_back(phonetest::Contact(33, L"\u00c0NGEL", L"a2b"));
  odd.back().mobileNumber = L"0049 40 1234567890123";
  odd.back().home2Number = L"+1 (555) 0101";
  odd.back().work2Number = L"12";
  odd.push_back(phonetest::Contact(31, L"\U0001F600x"));  // beyond 16 bits
  odd.back().mobileNumber = L"+49";
  odd.push_back(phonetest::Contact(32, L"Long"));
  odd.back().workNumber = std::wstring(300, L'7');  // more digits than a form holds
  const std::vector<uint32_t> leftOut = {31, 32};

  const std::vector<std::vector<std::wstring>> stacks = {
      {},
      {L"2abc"},
      {L"2abc", L"6mno"},
      {L"2abc\u00e5\u00e4\u00e7\u00e0\u00e2\u00e1", L"6mno\u00f6\u00f4\u00f3\u00f1"},
      {L"\u00d6", L"S"},  // upper case in the step
      {L"7pqrs\u00df", L"8tuv", L"7pqrs\u00df", L"2abc", L"7pqrs\u00df"},
      {L"\u0434", L"\u041c"},
      {L"\u015f", L"3def"},
      {L"+"},
      {L"+", L"4", L"9", L"4", L"0", L"1", L"2", L"3"},
      {L"4", L"9"},
      {L"+4", L"9"},
      {L"0", L"0", L"4", L"9", L"4", L"0", L"1", L"2", L"3", L"4", L"5", L"6"},
      {L"1a", L"2a"},
  };
  // Ids one after the other (found by position), then with gaps.
  std::vector<plat::ContactRecord> plain = Contacts();
  std::vector<plat::ContactRecord> all = Contacts();
  all.insert(all.end(), odd.begin(), odd.end());
  for (const std::vector<plat::ContactRecord>* contacts : {&plain, &all}) {
    ContactSearchForms forms;
    for (const plat::ContactRecord& contact : *contacts) forms.Add(contact);
    forms.Finish();
    for (const std::vector<std::wstring>& keys : stacks) {
      std::vector<ContactSearchForms::Step> prepared;
      for (const std::wstring& key : keys) prepared.emplace_back(key);
      for (uint32_t mask : {kContactAllFields, kContactNumberFields}) {
        ContactsFilter::FilterStack stack(mask);
        for (const std::wstring& key : keys) stack.Push(key);
        for (const plat::ContactRecord& contact : *contacts) {
          const bool held = std::find(leftOut.begin(), leftOut.end(), contact.oid) == leftOut.end();
          for (uint32_t bits : {kContactAllFields, 0x0A5u, 0u}) {
            uint32_t fromForms = bits;
            SCOPED_TRACE(testing::Message() << "stack of " << keys.size() << " from " << (keys.empty() ? L"" : keys[0])
                                            << ", mask " << mask << ", contact " << contact.oid << ", bits " << bits);
            ASSERT_EQ(forms.Match(prepared, contact.oid, &fromForms, mask), held);
            EXPECT_EQ(fromForms, held ? ContactsFilter::MatchContact(stack, contact, bits) : bits);
          }
        }
      }
    }
  }
  // Not added: left alone.
  ContactSearchForms none;
  none.Finish();
  uint32_t bits = 0x3;
  EXPECT_FALSE(none.Match({}, 11, &bits, kContactAllFields));
  EXPECT_EQ(bits, 0x3u);
}

TEST(ContactsMatchTest, NumberStackFindsTheFieldOfANumber) {
  ContactsFilter::FilterStack stack(kContactNumberFields);
  stack.PushNumber(L"+49 (40) 12-3");
  EXPECT_EQ(stack.GetDepth(), 8u);
  plat::ContactRecord quinn = phonetest::Contact(15, L"Quinn");
  quinn.homeNumber = L"+49 40 123";
  quinn.workNumber = L"+49 40 1234";
  quinn.mobileNumber = L"040 123";
  // Names are outside the mask; the longer work number matches as well.
  EXPECT_EQ(ContactsFilter::MatchContact(stack, quinn, kContactAllFields), kContactHomeNumber | kContactWorkNumber);
  EXPECT_EQ(ContactsFilter::MatchContact(stack, quinn, kContactMobileNumber), 0u);
  stack.Pop();
  EXPECT_EQ(stack.GetDepth(), 7u);
  stack.Clear();
  stack.Pop();  // empty: nothing
  EXPECT_EQ(stack.GetDepth(), 0u);
}

TEST_F(ContactsFilterTest, KeysNarrowAndWidenTheResultAndReportThroughTheListener) {
  ContactsFilter filter(&m_listener, kContactAllFields, m_mgr.Get());
  const Result atTwo = {{13, 0x100}, {11, 0x1}, {12, 0x1}, {18, 0x3}};
  const Result atTwoThree = {{13, 0x100}, {11, 0x1}, {18, 0x1}};
  Result all;
  for (const plat::ContactRecord& c : m_store.contacts) all[c.oid] = kContactAllFields;
  enum Op { kInit, kAdd, kRemove, kEmpty };
  const struct {
    Op op;
    wchar_t key;
    Reports reports;  // (count, cookie)
    Result result;
    uint32_t depth;
  } steps[] = {
      {kInit, 0, {{8, 1}}, all, 0},
      {kAdd, L'2', {{4, 2}}, atTwo, 1},        // a, b, c or 2
      {kAdd, L'3', {{3, 3}}, atTwoThree, 2},   // Adam and bea stay, Ann goes, 23.. stays on its mobile bit
      {kAdd, L'3', {{0, 4}}, {}, 3},
      {kRemove, 0, {{3, 5}}, atTwoThree, 2},
      {kRemove, 0, {{4, 6}}, atTwo, 1},
      {kRemove, 0, {{8, 7}}, all, 0},          // the last step gone: everything
      {kRemove, 0, {}, all, 0},                // no step: nothing happens, nothing is reported
      {kAdd, L'2', {{4, 9}}, atTwo, 1},
      {kEmpty, 0, {{0, 10}}, all, 0},          // reports 0
  };
  uint32_t cookie = 0;
  for (const auto& step : steps) {
    ++cookie;
    HRESULT hr = S_OK;
    switch (step.op) {
      case kInit: hr = filter.RequestInitialize(cookie); break;
      case kAdd: hr = filter.RequestAddFilter(Key(step.key), cookie); break;
      case kRemove: hr = filter.RequestRemoveFilter(cookie); break;
      case kEmpty: hr = filter.RequestEmpty(cookie); break;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(m_listener.Count(), 0u);  // nothing before the worker runs
    EXPECT_EQ(m_mgr->RunUntilIdle(), 1u);
    EXPECT_EQ(m_listener.Take(), step.reports) << cookie;
    EXPECT_EQ(Walk(filter), step.result) << cookie;
    EXPECT_EQ(filter.GetFilterDepth(), step.depth) << cookie;
  }
  EXPECT_EQ(m_mgr->JobCount(), 0u);
}

TEST_F(ContactsFilterTest, PlusAndFourFindTheHomeNumberOnly) {
  ContactsFilter filter(nullptr, kContactAllFields, m_mgr.Get());
  filter.Reset();
  EXPECT_EQ(filter.AddFilter(Key(L'+')), 2u);
  EXPECT_EQ(filter.AddFilter(Key(L'4')), 1u);
  EXPECT_EQ(Walk(filter), Result({{15, kContactHomeNumber}}));
}

TEST_F(ContactsFilterTest, LookUpByOidAndIteratorsOutliveLaterSteps) {
  ContactsFilter filter(nullptr, kContactAllFields, m_mgr.Get());
  filter.AddFilter(Key(L'2'));  // no initialise first: the index is built all the same
  ContactsFilter::ResultIterator before = filter.Begin();
  filter.AddFilter(Key(L'3'));

  // Ann is out of the result but still found by her oid, with bits 0.
  ContactsFilter::ResultIterator ann = filter.FindByOid(12);
  ASSERT_FALSE(ann.IsEnd());
  EXPECT_EQ(ann.GetBits(), 0u);
  ASSERT_NE(ann.GetContact(), nullptr);
  EXPECT_EQ(ann.GetContact()->firstName, L"Ann");
  EXPECT_TRUE(filter.FindByOid(99) == filter.End());
  EXPECT_TRUE(filter.FindByOid(17) == filter.End());  // not a candidate now

  // The iterator taken before the second step still walks what it saw.
  size_t walked = 0;
  for (; before != filter.End(); ++before) {
    EXPECT_NE(before.GetBits(), 0u);
    ++walked;
  }
  EXPECT_EQ(walked, 4u);
}

TEST_F(ContactsFilterTest, AddRequestsInARowRunInOrderAndNoneIsLost) {
  ContactsFilter filter(&m_listener, kContactAllFields, m_mgr.Get());
  ASSERT_EQ(filter.RequestAddFilter(Key(L'2'), 1), S_OK);
  ASSERT_EQ(filter.RequestAddFilter(Key(L'3'), 2), S_OK);
  EXPECT_EQ(m_mgr->JobCount(), 2u);
  EXPECT_EQ(m_mgr->RunUntilIdle(), 2u);
  // "2abc" then "3def", each reported with its own request's cookie.
  EXPECT_EQ(m_listener.Take(), Reports({{4, 1}, {3, 2}}));
  EXPECT_EQ(filter.GetFilterDepth(), 2u);
  EXPECT_EQ(Walk(filter), Result({{13, 0x100}, {11, 0x1}, {18, 0x1}}));

  // Keys typed faster than a real worker runs them: every one arrives, in
  // order, with its own cookie.
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(0, true));
  ContactsFilter fast(&m_listener, kContactAllFields, worker.Get());
  constexpr uint32_t kKeys = 32;
  for (uint32_t cookie = 1; cookie <= kKeys; ++cookie) {
    ASSERT_EQ(fast.RequestAddFilter(Key(cookie == 1 ? L'2' : L'3'), cookie), S_OK);
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_listener.Count() >= kKeys; }));
  const Reports reports = m_listener.Take();
  ASSERT_EQ(reports.size(), kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) {
    EXPECT_EQ(reports[i], std::make_pair(i == 0 ? 4u : i == 1 ? 3u : 0u, i + 1)) << i;
  }
  EXPECT_EQ(fast.GetFilterDepth(), kKeys);
}

TEST_F(ContactsFilterTest, RequestsOfEveryKindRunInTheOrderTheyCame) {
  ContactsFilter filter(&m_listener, kContactAllFields, m_mgr.Get());
  // The manager picks its entries round-robin, after the one it ran last:
  // once a request has run, the next three entries are not taken from the
  // front. The requests still run in the order they were made.
  ASSERT_EQ(filter.RequestInitialize(1), S_OK);
  EXPECT_EQ(m_mgr->RunUntilIdle(), 1u);
  EXPECT_EQ(m_listener.Take(), Reports({{8, 1}}));
  const Result atThree = {{18, kContactMiddleName}};  // bea Dee Carter
  const struct {
    const char* what;
    std::vector<int> requests;  // a key to add, -1 remove, 0 empty
    Reports reports;
    uint32_t depth;
    Result result;
  } cases[] = {
      {"add, remove, add", {2, -1, 3}, {{4, 2}, {8, 3}, {1, 4}}, 1, atThree},
      {"remove, add", {-1, 2}, {{8, 5}, {4, 6}}, 1, {{13, 0x100}, {11, 0x1}, {12, 0x1}, {18, 0x3}}},
      {"add, empty, add", {3, 0, 3}, {{3, 7}, {0, 8}, {1, 9}}, 1, atThree},
  };
  uint32_t cookie = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int request : c.requests) {
      ++cookie;
      if (request > 0) {
        ASSERT_EQ(filter.RequestAddFilter(Key(static_cast<wchar_t>(L'0' + request)), cookie), S_OK);
      } else if (request < 0) {
        ASSERT_EQ(filter.RequestRemoveFilter(cookie), S_OK);
      } else {
        ASSERT_EQ(filter.RequestEmpty(cookie), S_OK);
      }
    }
    m_mgr->RunUntilIdle();
    EXPECT_EQ(m_listener.Take(), c.reports);
    EXPECT_EQ(filter.GetFilterDepth(), c.depth);
    EXPECT_EQ(Walk(filter), c.result);
  }
}

TEST_F(ContactsFilterTest, AnEmptyStepChangesNothing) {
  ContactsFilter filter(&m_listener, kContactAllFields, m_mgr.Get());
  filter.Reset();
  EXPECT_EQ(filter.AddFilter(L""), 8u);  // depth 0: everybody stays
  EXPECT_EQ(filter.GetFilterDepth(), 0u);
  EXPECT_EQ(filter.AddFilter(Key(L'2')), 4u);
  // At depth 1 an empty step once emptied the result.
  ASSERT_EQ(filter.RequestAddFilter(L"", 7), S_OK);
  m_mgr->RunUntilIdle();
  EXPECT_EQ(m_listener.Take(), Reports({{4, 7}}));
  EXPECT_EQ(filter.GetFilterDepth(), 1u);
  EXPECT_EQ(Walk(filter), Result({{13, 0x100}, {11, 0x1}, {12, 0x1}, {18, 0x3}}));
}

TEST_F(ContactsFilterTest, DestroyingAFilterTakesEveryQueuedJobAlong) {
  auto filter = std::make_unique<ContactsFilter>(&m_listener, kContactAllFields, m_mgr.Get());
  filter->RequestInitialize(1);
  filter->RequestAddFilter(Key(L'2'), 2);
  filter->RequestAddFilter(Key(L'3'), 3);
  filter->RequestRemoveFilter(4);
  filter->RequestRemoveFilter(5);
  EXPECT_EQ(m_mgr->JobCount(), 5u);
  filter.reset();
  EXPECT_EQ(m_mgr->JobCount(), 0u);
  EXPECT_EQ(m_mgr->RunUntilIdle(), 0u);
  EXPECT_EQ(m_listener.Count(), 0u);
}

namespace {
// Holds the request that reports first (a slow contacts store) until let go.
class HoldingListener : public IContactsCacheListener {
 public:
  void OnFilterResult(uint32_t, uint32_t) override {
    if (entered.IsSet()) return;
    entered.Set();
    release.Wait(30000);
    letGo = true;
  }
  plat::Event entered;
  plat::Event release;
  std::atomic<bool> letGo{false};
};
}  // namespace

// A request that outlasts the shutdown's bound keeps its filter's
// destruction waiting: the filter it works on is never freed under it, and
// the request queued behind it goes too (the manager's end tells no job of
// a freed filter).
TEST_F(ContactsFilterTest, AFilterDestroyedAtShutdownWaitsForARequestLeftRunning) {
  BackgroundMgr::SetStopWaitForTests(300);
  RefPtr<BackgroundMgr> worker(new BackgroundMgr(0, true));
  HoldingListener holding;
  auto filter = std::make_unique<ContactsFilter>(&holding, kContactAllFields, worker.Get());
  ASSERT_EQ(filter->RequestAddFilter(Key(L'2'), 1), S_OK);
  ASSERT_TRUE(holding.entered.Wait(10000));
  ASSERT_EQ(filter->RequestAddFilter(Key(L'3'), 2), S_OK);
  const uint32_t leftBefore = MxpKeepAlive::LeftRunning();
  worker->BeginShutdown();
  std::atomic<bool> letGoBeforeEnd{false};
  std::thread destroyer([&] {
    filter.reset();
    letGoBeforeEnd = holding.letGo.load();
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MxpKeepAlive::LeftRunning() == leftBefore + 1; }));
  holding.release.Set();
  destroyer.join();
  EXPECT_TRUE(letGoBeforeEnd);
  EXPECT_EQ(worker->JobCount(), 0u);
  worker.Release();
  BackgroundMgr::SetStopWaitForTests(BackgroundMgr::kStopWaitMs);
}

TEST_F(ContactsFilterTest, AStoreThatCannotBeOpenedFindsNothing) {
  m_store.failLogon = true;
  testing::internal::CaptureStdout();
  ContactsCache::GetInstance();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Logon failed."), std::string::npos) << log;
  ContactsFilter filter(&m_listener, kContactAllFields, m_mgr.Get());
  filter.RequestInitialize(1);
  m_mgr->RunUntilIdle();
  EXPECT_EQ(m_listener.Take(), Reports({{0, 1}}));
  EXPECT_EQ(filter.AddFilter(Key(L'2')), 0u);
  EXPECT_EQ(filter.AddFilter(Key(L'3')), 0u);
  EXPECT_TRUE(filter.Begin() == filter.End());
  EXPECT_EQ(ContactsCache::GetInstance()->GetApplication(), nullptr);
}

TEST_F(ContactsFilterTest, TheCacheLogsOnOnceAndKeepsItsSnapshot) {
  ContactsFilter filter(nullptr, kContactAllFields, m_mgr.Get());
  filter.Reset();
  EXPECT_EQ(ContactsCache::GetInstance()->GetItemCount(), 8);
  EXPECT_TRUE(ContactsCache::GetInstance()->IsLoaded());
  m_store.contacts.push_back(phonetest::Contact(19, L"Late"));  // not seen until the cache is made again
  filter.Reset();
  EXPECT_EQ(Walk(filter).size(), 8u);
  EXPECT_EQ(m_store.logons, 1);
  ContactsCache::ReleaseInstance();
  EXPECT_FALSE(ContactsCache::Exists());
  filter.Reset();
  EXPECT_EQ(Walk(filter).size(), 9u);
}

TEST(ContactInformationTest, NamesNumbersAndPicture) {
  plat::ContactRecord record = phonetest::Contact(21, L"Ida", L"Info");
  record.home2Number = L"555 0110";
  record.work2Number = L"555 0111";
  const struct {
    std::wstring plat::ContactRecord::*field;
    const wchar_t* number;
    const wchar_t* preferred;
  } steps[] = {
      {nullptr, nullptr, L"555 0110"},  // second home before second work
      {&plat::ContactRecord::workNumber, L"555 0112", L"555 0112"},
      {&plat::ContactRecord::homeNumber, L"555 0113", L"555 0113"},
      {&plat::ContactRecord::mobileNumber, L"555 0114", L"555 0114"},
  };
  for (const auto& step : steps) {
    if (step.field != nullptr) record.*step.field = step.number;
    RefPtr<ContactInformation> info(new ContactInformation(record));
    EXPECT_EQ(info->GetPreferredNumber(), step.preferred);
  }
  RefPtr<ContactInformation> info(new ContactInformation(record));
  EXPECT_EQ(info->GetFullName(), L"Ida Info");
  // One name alone has no stray space; a contact without either (a
  // company) goes by its display name.
  const struct {
    const wchar_t* first;
    const wchar_t* last;
    const wchar_t* display;
    const wchar_t* full;
  } names[] = {{L"Ida", L"", L"Ida", L"Ida"},
               {L"", L"Info", L"Info", L"Info"},
               {L"", L"", L"Sample Street Test Garage", L"Sample Street Test Garage"},
               {L"", L"", L"", L""}};
  for (const auto& name : names) {
    plat::ContactRecord named = phonetest::Contact(22, name.first, name.last);
    named.displayName = name.display;
    EXPECT_EQ(RefPtr<ContactInformation>(new ContactInformation(named))->GetFullName(), name.full);
  }
  EXPECT_EQ(info->GetHome2Number(), L"555 0110");
  EXPECT_EQ(info->GetWork2Number(), L"555 0111");
  EXPECT_EQ(info->GetPicture(), nullptr);

  record.picture = {0x89, 'P', 'N', 'G'};
  info = new ContactInformation(record);
  IStream* picture = info->GetPicture();
  ASSERT_NE(picture, nullptr);
  info.Release();  // the stream lives on with the caller's reference
  uint8_t bytes[8] = {};
  uint32_t read = 0;
  ASSERT_EQ(picture->Read(bytes, sizeof bytes, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(bytes[1], 'P');
  picture->Release();
}

TEST_F(ContactsFilterTest, ResultsComeFromTheSharedWorkerWhileThePageWalks) {
  // The priority-0 manager of the registry, with its own worker.
  ContactsFilter filter(&m_listener, kContactAllFields);
  std::atomic<uint32_t> lastCookie{0};
  auto waitFor = [&](uint32_t cookie) {
    return testsupport::WaitUntil([&] {
      for (const auto& report : m_listener.Take()) lastCookie = report.second;
      return lastCookie.load() == cookie;
    });
  };
  ASSERT_EQ(filter.RequestInitialize(1), S_OK);
  ASSERT_TRUE(waitFor(1));
  uint32_t cookie = 1;
  for (int round = 0; round < 20; ++round) {
    for (wchar_t key : {L'2', L'3'}) {
      ASSERT_EQ(filter.RequestAddFilter(Key(key), ++cookie), S_OK);
      Walk(filter);  // the page walks while the worker narrows
      ASSERT_TRUE(waitFor(cookie));
    }
    ASSERT_EQ(filter.RequestRemoveFilter(++cookie), S_OK);
    ASSERT_EQ(filter.RequestEmpty(++cookie), S_OK);
    Walk(filter);
    ASSERT_TRUE(waitFor(cookie));
  }
  EXPECT_EQ(filter.GetFilterDepth(), 0u);
  // Left with a request in flight: the filter waits for it as it goes.
  filter.RequestAddFilter(Key(L'2'), ++cookie);
}
