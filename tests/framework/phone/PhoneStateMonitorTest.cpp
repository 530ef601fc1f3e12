#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Registry/RegistryStore.h"
#include "VelaPanel/Phone/PhoneStateMonitor.h"
#include "framework/phone/PhoneTestSupport.h"

namespace {

class RecordingListener : public IPhoneCallListener {
 public:
  void OnMissedCall() override { Add("missed"); }
  void OnIncomingCall() override { Add("incoming"); }
  void OnOutgoingCall() override { Add("outgoing"); }
  void OnCallEnded() override { Add("ended"); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> out;
    out.swap(m_calls);
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.size();
  }

 private:
  void Add(const char* call) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.emplace_back(call);
  }
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;

void SetMissedCount(uint32_t count) {
  plat::RegistryStore::Get().SetDword(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath,
                                      plat::kMissedCallCountValue, count);
}

class PhoneStateMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearState();
    m_phone.SetCallLogFile("");
    m_phone.SetCallTimings(0, 0, 0);
  }
  void TearDown() override {
    EXPECT_FALSE(PhoneStateMonitor::HasInstance()) << "a test left listeners behind";
    ClearState();
  }
  static void ClearState() {
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath);
    plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath);
  }

  plat::FakeClock m_clock;
  plat::ScopedClock m_scopedClock{&m_clock};
  phonetest::MemoryContactsStore m_contacts;
  plat::ScopedContactsStore m_scopedContacts{&m_contacts};
  plat::SimulatedPhone m_phone;
};

}  // namespace

TEST_F(PhoneStateMonitorTest, CallsOfTheSimulatedPhoneReachTheListeners) {
  RecordingListener first;
  RecordingListener second;
  PhoneStateMonitor::GetInstance()->AddListener(&first);
  PhoneStateMonitor::GetInstance()->AddListener(&second);

  const struct {
    const char* what;
    std::function<void(plat::SimulatedPhone&)> act;
    Calls calls;
  } cases[] = {
      {"answered incoming call",
       [](plat::SimulatedPhone& p) { p.InjectIncomingCall(L"555 0100", L""); p.AnswerCall(); p.EndCall(); },
       {"incoming", "ended"}},
      {"unanswered incoming call",
       [](plat::SimulatedPhone& p) { p.InjectIncomingCall(L"555 0101", L""); p.MissCall(); }, {"incoming", "missed"}},
      {"declined incoming call",
       [](plat::SimulatedPhone& p) { p.InjectIncomingCall(L"555 0101", L""); p.EndCall(); }, {"incoming", "missed"}},
      {"placed call, answered", [](plat::SimulatedPhone& p) { p.MakeCall(L"555 0102"); p.AnswerCall(); p.EndCall(); },
       {"outgoing", "ended"}},
      {"placed call, given up before an answer", [](plat::SimulatedPhone& p) { p.MakeCall(L"555 0103"); p.EndCall(); },
       {"outgoing", "ended"}},
      {"roaming changes are no calls", [](plat::SimulatedPhone& p) { p.SetRoaming(true); p.SetRoaming(false); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(m_phone);
    EXPECT_EQ(first.Take(), c.calls);
    EXPECT_EQ(second.Take(), c.calls);
  }

  // Calls that move on by themselves with the clock.
  m_phone.SetCallTimings(2000, 5000, 20000);
  m_phone.MakeCall(L"555 0104");
  m_clock.Advance(1999);
  m_phone.Poll();
  EXPECT_EQ(first.Take(), Calls({"outgoing"}));
  m_clock.Advance(1);
  m_phone.Poll();  // answered: no call yet
  EXPECT_EQ(first.Take(), Calls());
  m_clock.Advance(5000);
  m_phone.Poll();
  EXPECT_EQ(first.Take(), Calls({"ended"}));
  m_phone.InjectIncomingCall(L"555 0105", L"");
  m_clock.Advance(20000);
  m_phone.Poll();
  EXPECT_EQ(first.Take(), Calls({"incoming", "missed"}));
  second.Take();

  PhoneStateMonitor::GetInstance()->RemoveListener(&first);
  PhoneStateMonitor::GetInstance()->RemoveListener(&second);
}

TEST_F(PhoneStateMonitorTest, MissedCallsCountOnlyWhenTheCountRises) {
  // The platform's count already stands at 2 before the monitor exists.
  SetMissedCount(2);
  RecordingListener listener;
  PhoneStateMonitor::GetInstance()->AddListener(&listener);
  const struct {
    uint32_t count;
    Calls calls;
  } steps[] = {
      {2, {"missed"}},  // the first notice with a count above 0 (the last count starts at 0)
      {2, {}},          // rewritten unchanged
      {3, {"missed"}},
      {0, {}},  // the user cleared them: stored silently
      {1, {"missed"}},
  };
  for (const auto& step : steps) {
    SetMissedCount(step.count);
    EXPECT_EQ(listener.Take(), step.calls) << step.count;
  }
  PhoneStateMonitor::GetInstance()->RemoveListener(&listener);
}

TEST_F(PhoneStateMonitorTest, ListenersAreKeptOnceAndTheLastOneTakesTheMonitor) {
  RecordingListener a;
  RecordingListener b;
  {
    std::shared_ptr<PhoneStateMonitor> monitor = PhoneStateMonitor::GetInstance();
    monitor->AddListener(&a);
    monitor->AddListener(&a);
    monitor->AddListener(nullptr);
    monitor->RemoveListener(&b);  // never added
    EXPECT_EQ(monitor->GetListenerCount(), 1u);
    m_phone.MakeCall(L"555 0106");
    EXPECT_EQ(a.Take(), Calls({"outgoing"}));
    monitor->RemoveListener(&a);
    // Held by the reference: still the one there is.
    EXPECT_TRUE(PhoneStateMonitor::HasInstance());
    EXPECT_EQ(PhoneStateMonitor::GetInstance(), monitor);
  }
  // The last listener and the last reference went: the monitor went; the
  // next one starts afresh.
  EXPECT_FALSE(PhoneStateMonitor::HasInstance());
  m_phone.AnswerCall();  // nobody listens
  PhoneStateMonitor::GetInstance()->AddListener(&b);
  m_phone.EndCall();
  EXPECT_EQ(b.Take(), Calls({"ended"}));
  EXPECT_EQ(a.Take(), Calls());
  PhoneStateMonitor::GetInstance()->RemoveListener(&b);
}

TEST_F(PhoneStateMonitorTest, ThreadsThatStartTogetherShareOneMonitor) {
  std::vector<std::shared_ptr<PhoneStateMonitor>> seen(4);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < static_cast<int>(seen.size())) std::this_thread::yield();
      seen[i] = PhoneStateMonitor::GetInstance();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& m : seen) EXPECT_EQ(m, seen[0]);
  RecordingListener listener;
  seen[0]->AddListener(&listener);
  seen[0]->RemoveListener(&listener);
  seen.clear();
  EXPECT_FALSE(PhoneStateMonitor::HasInstance());
}

TEST_F(PhoneStateMonitorTest, ListenersComingAndGoingOnTwoThreadsNeverMeetAMonitorThatIsGoing) {
  // Each thread adds its listener to the monitor it was handed and removes
  // it again: the other thread's last removal may come in between.
  std::atomic<bool> go{false};
  auto visit = [&] {
    RecordingListener listener;
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 10000; ++i) {
      auto monitor = PhoneStateMonitor::GetInstance();
      monitor->AddListener(&listener);
      EXPECT_GE(monitor->GetListenerCount(), 1u);
      monitor->RemoveListener(&listener);
    }
  };
  std::thread first(visit);
  std::thread second(visit);
  go = true;
  first.join();
  second.join();
  EXPECT_FALSE(PhoneStateMonitor::HasInstance());
}

TEST_F(PhoneStateMonitorTest, ACallGoingOnWhenTheMonitorStartsIsOne) {
  // The panel starts during a call.
  m_phone.MakeCall(L"555 0100");
  m_phone.AnswerCall();
  RecordingListener listener;
  PhoneStateMonitor::GetInstance()->AddListener(&listener);
  // A second call is placed and given up before an answer, as the phone
  // publishes it: the first call goes on.
  auto& registry = plat::RegistryStore::Get();
  const auto root = plat::RegistryRoot::LocalMachine;
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue,
                    plat::kPhoneStatusTalking | plat::kPhoneStatusCalling);
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusTalking);
  EXPECT_EQ(listener.Take(), Calls({"outgoing"}));
  // The first call ends.
  m_phone.EndCall();
  EXPECT_EQ(listener.Take(), Calls({"ended"}));
  PhoneStateMonitor::GetInstance()->RemoveListener(&listener);
}

// The call is answered while the monitor sets its watches up: it is one
// going on, and its end is told.
TEST_F(PhoneStateMonitorTest, ACallAnsweredAsTheMonitorStartsEndsForItsListeners) {
  // On a thread of its own, as the phone's changes come: made on this one,
  // they would take the phone's lock inside the watch's setup, an order of
  // locks the panel never takes.
  plat::RegistryStore::BeforeNextWatchForTests([this] {
    std::thread([this] {
      m_phone.MakeCall(L"555 0100");
      m_phone.AnswerCall();
    }).join();
  });
  RecordingListener listener;
  PhoneStateMonitor::GetInstance()->AddListener(&listener);
  m_phone.EndCall();
  EXPECT_EQ(listener.Take(), Calls({"ended"}));
  PhoneStateMonitor::GetInstance()->RemoveListener(&listener);
}

TEST_F(PhoneStateMonitorTest, CallsFromAnotherThreadWhileListenersComeAndGo) {
  RecordingListener steady;
  PhoneStateMonitor::GetInstance()->AddListener(&steady);
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    for (int i = 0; i < 200; ++i) {
      m_phone.InjectIncomingCall(L"555 0107", L"Eve");
      m_phone.AnswerCall();
      m_phone.EndCall();
    }
    stop = true;
  });
  RecordingListener visitor;
  while (!stop.load()) {
    PhoneStateMonitor::GetInstance()->AddListener(&visitor);
    PhoneStateMonitor::GetInstance()->RemoveListener(&visitor);
  }
  caller.join();
  EXPECT_EQ(steady.Count(), 400u);
  PhoneStateMonitor::GetInstance()->RemoveListener(&steady);
}

TEST_F(PhoneStateMonitorTest, OnlyChangedBitsCount) {
  RecordingListener listener;
  PhoneStateMonitor::GetInstance()->AddListener(&listener);
  auto& registry = plat::RegistryStore::Get();
  const auto root = plat::RegistryRoot::LocalMachine;
  // The status word appears without call bits, other bits change: no call.
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusRoaming);
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, 0x1);
  EXPECT_EQ(listener.Take(), Calls());
  // A call going on when the word vanishes has ended.
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusTalking);
  registry.DeleteValue(root, plat::kPhoneStatePath, plat::kPhoneStatusValue);
  EXPECT_EQ(listener.Take(), Calls({"ended"}));
  // Calling clears while talking: the end comes with the talking bit.
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusCalling);
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue,
                    plat::kPhoneStatusCalling | plat::kPhoneStatusTalking);
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusTalking);
  EXPECT_EQ(listener.Take(), Calls({"outgoing"}));
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, 0);
  EXPECT_EQ(listener.Take(), Calls({"ended"}));
  // The answer seen in one look (the calling bit gone, the talking bit
  // there): the call goes on, its end comes with the talking bit.
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusCalling);
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, plat::kPhoneStatusTalking);
  EXPECT_EQ(listener.Take(), Calls({"outgoing"}));
  registry.SetDword(root, plat::kPhoneStatePath, plat::kPhoneStatusValue, 0);
  EXPECT_EQ(listener.Take(), Calls({"ended"}));
  PhoneStateMonitor::GetInstance()->RemoveListener(&listener);
}
