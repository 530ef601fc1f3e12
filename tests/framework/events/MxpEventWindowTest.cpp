/*
 * Checks that window messages sent or posted to the event window reach the listeners registered
 * for them, on the window's own thread, in order, and stop at removal. Each fixture test starts
 * from a fresh instance and drives it through the window manager, while recording listeners write
 * what they receive into one recorder shared by the window thread and the test thread. Posted
 * messages return before delivery, so tests wait for a number of recorded calls; sent messages can
 * be checked at once. Further tests cover removal during a running call, recreation after release,
 * concurrent use and the stop at process exit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Module.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct Call {
  std::string who;
  uint32_t message;
  uint32_t parameter;
  uint32_t thread;
  // The thread is left out of the comparison, so expected lists can hold 0 there; the delivery
  // test checks the thread on its own.
  bool operator==(const Call& other) const {
    return who == other.who && message == other.message && parameter == other.parameter;
  }
};

// Filled on the window thread and read on the test thread, so each access takes the lock.
class Recorder {
 public:
  void Add(Call call) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(call));
  }
  // Returns a copy made under the lock, so a test can compare it while the window thread goes on
  // adding calls.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.size();
  }

 private:
  std::mutex m_lock;
  std::vector<Call> m_calls;
};

class RecordingListener : public IMxpEventWindowListener {
 public:
  RecordingListener(std::string name, Recorder* recorder) : m_name(std::move(name)), m_recorder(recorder) {}
  // Records the call before running the action, so a call that blocks or removes listeners is
  // already counted by then.
  void OnEvent(uint32_t message, uint32_t parameter) override {
    m_recorder->Add({m_name, message, parameter, plat::SystemThread::CurrentId()});
    if (action) action(message);
  }
  // Runs on the delivering thread and is read without a lock: set it before the listener is
  // registered.
  std::function<void(uint32_t)> action;

 private:
  std::string m_name;
  Recorder* m_recorder;
};

// The value travels in the last message parameter, which is the one listeners receive; the other
// one stays 0.
bool Post(plat::WindowHandle window, uint32_t message, plat::LPARAM parameter) {
  return plat::WindowManager::Get().PostMessage(window, message, 0, parameter);
}

class MxpEventWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Drops an instance that an earlier test may have left, so the registry starts without lists.
    MxpEventWindow::ReleaseInstance();
    CaptureStdout();
    m_events = MxpEventWindow::GetInstance();
    ASSERT_NE(m_events, nullptr);
    m_window = m_events->GetWindow();
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    // Released before the captured output is read, so lines printed while the window thread stops
    // are part of the log. The log is shown only for a failed test.
    MxpEventWindow::ReleaseInstance();
    const std::string log = GetCapturedStdout();
    if (HasFailure()) std::printf("%s", log.c_str());
  }

  MxpEventWindow* m_events = nullptr;
  plat::WindowHandle m_window = nullptr;
  Recorder m_recorder;
};

}  // namespace

TEST_F(MxpEventWindowTest, RegistryKeepsOneEntryPerListenerAndKnowsItsMessages) {
  RecordingListener a("a", &m_recorder);
  RecordingListener b("b", &m_recorder);
  EXPECT_EQ(m_events->SetMessageCallback(32770, &a, 32768), S_OK);
  // Registering the same pair again succeeds but adds nothing, which the count of 1 shows.
  EXPECT_EQ(m_events->SetMessageCallback(32770, &a, 32768), S_OK);
  EXPECT_EQ(m_events->GetCallbackCount(32770), 1u);

  // A listener that is not in an existing list: nothing changes.
  EXPECT_EQ(m_events->RemoveMessageCallback(32770, &b), S_OK);
  EXPECT_EQ(m_events->GetCallbackCount(32770), 1u);
  // A message never registered.
  EXPECT_EQ(m_events->RemoveMessageCallback(1144, &a), E_INVALIDARG);
  // A null listener is refused rather than called later.
  EXPECT_EQ(m_events->SetMessageCallback(33025, nullptr, 33024), E_INVALIDARG);
  // The refused registration made no list either, so this removal fails like one for an unknown
  // message.
  EXPECT_EQ(m_events->RemoveMessageCallback(33025, &a), E_INVALIDARG);

  // The list stays, empty, once its message was registered.
  EXPECT_EQ(m_events->RemoveMessageCallback(32770, &a), S_OK);
  EXPECT_EQ(m_events->GetCallbackCount(32770), 0u);
  // Removing from an empty list still succeeds, unlike message 1144 above, which never had a list.
  EXPECT_EQ(m_events->RemoveMessageCallback(32770, &a), S_OK);
}

TEST_F(MxpEventWindowTest, MessagesReachTheirListenersInRegistrationOrderOnTheWindowThread) {
  EXPECT_TRUE(plat::WindowManager::Get().IsWindow(m_window));
  EXPECT_FALSE(plat::WindowManager::Get().IsVisible(m_window));
  EXPECT_NE(m_events->GetThreadId(), 0u);
  EXPECT_NE(m_events->GetThreadId(), plat::SystemThread::CurrentId());

  RecordingListener a("a", &m_recorder);
  RecordingListener b("b", &m_recorder);
  RecordingListener c("c", &m_recorder);
  ASSERT_EQ(m_events->SetMessageCallback(32770, &a, 32768), S_OK);
  ASSERT_EQ(m_events->SetMessageCallback(32770, &b, 32768), S_OK);
  ASSERT_EQ(m_events->SetMessageCallback(33025, &c, 33024), S_OK);
  ASSERT_EQ(m_events->SetMessageCallback(1144, &b, 1024), S_OK);

  ASSERT_TRUE(Post(m_window, 32770, 7));
  ASSERT_TRUE(Post(m_window, 33025, 8));
  ASSERT_TRUE(Post(m_window, 5000, 99));  // nobody listens
  ASSERT_TRUE(Post(m_window, 1144, 9));
  ASSERT_TRUE(Post(m_window, 32770, 10));
  // Six calls are due: message 32770 is posted twice to two listeners, which makes 4, and 33025
  // and 1144 reach one listener each.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_recorder.Count() >= 6; }));

  const std::vector<Call> expected = {{"a", 32770, 7, 0},  {"b", 32770, 7, 0},  {"c", 33025, 8, 0},
                                      {"b", 1144, 9, 0},   {"a", 32770, 10, 0}, {"b", 32770, 10, 0}};
  const std::vector<Call> calls = m_recorder.Calls();
  EXPECT_EQ(calls, expected);
  for (const Call& call : calls) EXPECT_EQ(call.thread, m_events->GetThreadId());
}

// The shell sends its notifications: the sender waits until the listeners ran.
TEST_F(MxpEventWindowTest, SentMessagesAreDeliveredBeforeTheSendReturns) {
  RecordingListener content("content", &m_recorder);
  ASSERT_EQ(m_events->SetMessageCallback(0x8101, &content, 0x8100), S_OK);
  plat::WindowManager::Get().SendMessage(m_window, 0x8101, 0, 0x180);
  // Compared without waiting, because the send returns only after the listener has run on the
  // window thread.
  EXPECT_EQ(m_recorder.Calls(), (std::vector<Call>{{"content", 0x8101, 0x180, 0}}));

  std::thread other([&] { plat::WindowManager::Get().SendMessage(m_window, 0x8101, 0, 0x100); });
  other.join();
  EXPECT_EQ(m_recorder.Count(), 2u);
}

TEST_F(MxpEventWindowTest, RemovedListenersAreNotCalledEvenWithinTheSameDelivery) {
  RecordingListener first("first", &m_recorder);
  RecordingListener self("self", &m_recorder);
  RecordingListener last("last", &m_recorder);
  RecordingListener gone("gone", &m_recorder);
  // `first` removes `last`; `self` removes itself; both from inside their calls.
  first.action = [&](uint32_t message) { m_events->RemoveMessageCallback(message, &last); };
  // This removal happens on the window thread inside the listener's own call, so it must not wait
  // for that call to end, or the thread would block itself.
  self.action = [&](uint32_t message) { m_events->RemoveMessageCallback(message, &self); };
  for (IMxpEventWindowListener* listener : std::vector<IMxpEventWindowListener*>{&gone, &first, &self, &last}) {
    ASSERT_EQ(m_events->SetMessageCallback(40000, listener, 0), S_OK);
  }
  ASSERT_EQ(m_events->RemoveMessageCallback(40000, &gone), S_OK);

  RecordingListener marker("marker", &m_recorder);
  ASSERT_EQ(m_events->SetMessageCallback(40001, &marker, 0), S_OK);

  // In the first delivery `first` takes `last` out before its turn, then `self` runs and leaves.
  // The second delivery finds only `first`, so with the marker there are 4 calls.
  ASSERT_TRUE(Post(m_window, 40000, 1));
  ASSERT_TRUE(Post(m_window, 40000, 2));
  ASSERT_TRUE(Post(m_window, 40001, 0));  // marks the end of the two above
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_recorder.Count() >= 4; }));

  EXPECT_EQ(m_recorder.Calls(), (std::vector<Call>{{"first", 40000, 1, 0},
                                                   {"self", 40000, 1, 0},
                                                   {"first", 40000, 2, 0},
                                                   {"marker", 40001, 0, 0}}));
  EXPECT_EQ(m_events->GetCallbackCount(40000), 1u);
}

// A listener may be deleted as soon as its removal returns, so a removal
// from another thread waits for a call that is running.
TEST_F(MxpEventWindowTest, RemovalWaitsForTheListenersRunningCall) {
  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(what);
  };
  plat::Event entered(true, false);
  plat::Event release(true, false);
  RecordingListener slow("slow", &m_recorder);
  slow.action = [&](uint32_t) {
    entered.Set();
    // The wait is bounded, so the window thread gets free again even if the test stops before
    // setting the event.
    release.Wait(10000);
    note("call returned");
  };
  ASSERT_EQ(m_events->SetMessageCallback(40100, &slow, 0), S_OK);
  ASSERT_TRUE(Post(m_window, 40100, 0));
  ASSERT_TRUE(entered.Wait(10000));

  std::thread remover([&] {
    m_events->RemoveMessageCallback(40100, &slow);
    note("removal returned");
  });
  // The entry leaves the list before the removal starts waiting, so a count of 0 shows that the
  // remover is inside its call. Setting `release` earlier could let the listener finish before the
  // removal began, and the order would prove nothing.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_events->GetCallbackCount(40100) == 0; }));
  release.Set();
  remover.join();
  EXPECT_EQ(order, (std::vector<std::string>{"call returned", "removal returned"}));
}

TEST_F(MxpEventWindowTest, ReleaseDestroysTheWindowAndANewRegistryWorksAgain) {
  const plat::ModuleHandle module = plat::ModuleOf(reinterpret_cast<const void*>(&MxpEventWindow::GetInstance));
  EXPECT_TRUE(plat::WindowManager::Get().IsClassRegistered(MxpEventWindow::kWindowClass, module));
  MxpEventWindow::ReleaseInstance();
  EXPECT_FALSE(plat::WindowManager::Get().IsWindow(m_window));
  EXPECT_FALSE(plat::WindowManager::Get().IsClassRegistered(MxpEventWindow::kWindowClass, module));

  // The old pointer and window handle went with the released instance, so both are fetched anew;
  // `m_window` is not valid for posting here.
  m_events = MxpEventWindow::GetInstance();
  ASSERT_NE(m_events, nullptr);
  const plat::WindowHandle window = m_events->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(m_events->GetCallbackCount(32770), 0u);
  RecordingListener media("media", &m_recorder);
  ASSERT_EQ(m_events->SetMessageCallback(32770, &media, 32768), S_OK);
  ASSERT_TRUE(Post(window, 32770, 3));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return m_recorder.Count() == 1; }));
}

// Threads register, post and remove at once; after its removal returned a
// listener is never called again.
TEST_F(MxpEventWindowTest, ConcurrentRegistrationDeliveryAndRemoval) {
  class GuardedListener final : public IMxpEventWindowListener {
   public:
    void OnEvent(uint32_t, uint32_t) override {
      // A call that starts after the owner set `removed` counts as late; one is enough to fail the
      // test.
      if (removed.load()) ++lateCalls;
      ++calls;
    }
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> lateCalls{0};
  std::atomic<int> calls{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto* listener = new GuardedListener();
        // Threads 0 and 2 use 41000, threads 1 and 3 use 41001, so one thread changes a list while
        // the other's messages are delivered through it.
        const uint32_t message = 41000 + static_cast<uint32_t>(t % 2);  // two threads share each message
        m_events->SetMessageCallback(message, listener, 0);
        Post(m_window, message, round);
        // The post may be handled after the removal and then misses this listener. The send
        // returns after delivery, so each even round gives at least one call.
        if (round % 2 == 0) plat::WindowManager::Get().SendMessage(m_window, message, 0, round);
        m_events->RemoveMessageCallback(message, listener);
        // Set only after the removal returned, since calls that overlap the removal itself are
        // allowed. The counters are read before the delete.
        listener->removed = true;
        lateCalls += listener->lateCalls.load();
        calls += listener->calls.load();
        delete listener;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(lateCalls.load(), 0);
  // The sends alone give 4 * 200 / 2 = 400 calls; posts and the partner thread's messages can only
  // add to that.
  EXPECT_GE(calls.load(), kThreads * kRounds / 2);  // every sent message reached its listener
  EXPECT_EQ(m_events->GetCallbackCount(41000), 0u);
  EXPECT_EQ(m_events->GetCallbackCount(41001), 0u);
}

// A registry nobody released is stopped at exit, before the window manager
// its thread uses goes away with the process's static objects: an exit
// handler registered before the registry runs after that release and finds
// the window's class gone (its thread unregisters it as it ends).
TEST(MxpEventWindowExitTest, ARegistryNobodyReleasedIsStoppedAtExit) {
  // This style runs the test binary again for the child process instead of only forking, which
  // matters because the child starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit handlers and static destructors run in reverse order of their registration and
  // construction. The window manager is therefore touched first, then the handler is registered,
  // then the instance is made.
  EXPECT_EXIT(
      {
        MxpEventWindow::ReleaseInstance();
        plat::WindowManager::Get();
        std::atexit([] {
          const plat::ModuleHandle module =
              plat::ModuleOf(reinterpret_cast<const void*>(&MxpEventWindow::GetInstance));
          // Ends the process inside the handler, so this code replaces the 0 given to exit: 7 when
          // the class is gone, 3 when it is still registered. A 4 means that no window could be
          // made.
          std::_Exit(plat::WindowManager::Get().IsClassRegistered(MxpEventWindow::kWindowClass, module) ? 3 : 7);
        });
        if (MxpEventWindow::GetInstance()->GetWindow() == nullptr) std::_Exit(4);
        std::exit(0);
      },
      testing::ExitedWithCode(7), "");
}
