// The platform services power and Bluetooth stand on: message queues, state
// notifications and the simulated power management.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/MsgQueue/MessageQueue.h"
#include "Platform/Power/SimulatedPower.h"
#include "Platform/State/StateNotification.h"
#include "support/TestSupport.h"

using plat::MessageQueue;
using plat::RegistryRoot;

namespace {

// Builds the options for one end. The defaults leave the message count at 0 and do not allow a
// broken queue, so a writer made with them fails once the reader is gone.
plat::MessageQueueOptions Options(uint32_t size, bool read, uint32_t maxMessages = 0, bool allowBroken = false) {
  plat::MessageQueueOptions options;
  options.maxMessages = maxMessages;
  options.maxMessageSize = size;
  options.readAccess = read;
  options.allowBroken = allowBroken;
  return options;
}

// Wraps an expected message in a call, since the commas of a bare braced list would split the
// arguments of an EXPECT macro.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

}  // namespace

TEST(MessageQueueTest, NamedEndsShareOneQueueWithTheCreatorsLimits) {
  uint32_t error = 0;
  auto reader = MessageQueue::Open(L"VelaTestQ", Options(4, true, 2), &error);
  ASSERT_NE(reader, nullptr);
  auto writer = MessageQueue::Open(L"velatestq", Options(100, false, 0), &error);  // names fold case
  ASSERT_NE(writer, nullptr);
  // The writer asked for 100, but the queue already exists, so it gets the 4 of the reader that
  // created it.
  EXPECT_EQ(writer->MaxMessageSize(), 4u);
  EXPECT_FALSE(reader->Readable().IsSet());

  // Five bytes are over the limit of 4. The refused message takes no place, as the two writes
  // below still fit.
  EXPECT_FALSE(writer->Write("12345", 5, &error));
  EXPECT_EQ(error, MessageQueue::kErrorTooLarge);
  EXPECT_TRUE(writer->Write("ab", 2, &error));
  EXPECT_TRUE(reader->Readable().IsSet());
  EXPECT_TRUE(writer->Write("cd", 2, &error));
  // The reader's limit of two holds although the writer passed 0.
  EXPECT_FALSE(writer->Write("ef", 2, &error));  // two at most
  EXPECT_EQ(error, MessageQueue::kErrorEmptyOrFull);
  EXPECT_FALSE(reader->Write("x", 1, &error));
  EXPECT_EQ(error, MessageQueue::kErrorWrongAccess);

  std::vector<uint8_t> message;
  ASSERT_TRUE(reader->Read(&message, &error));
  EXPECT_EQ(message, Bytes({'a', 'b'}));
  ASSERT_TRUE(reader->Read(&message, &error));
  EXPECT_EQ(message, Bytes({'c', 'd'}));
  // The signal follows the content: set by the first write, clear once the last message is read.
  EXPECT_FALSE(reader->Readable().IsSet());
  EXPECT_FALSE(reader->Read(&message, &error));
  EXPECT_EQ(error, MessageQueue::kErrorEmptyOrFull);

  // Without a reader the queue is broken for a writer that does not allow it.
  writer->Write("zz", 2);
  // The message just written is left unread on purpose, so that the reopened queue below has
  // something to have lost.
  reader.reset();
  EXPECT_FALSE(writer->Write("yy", 2, &error));
  EXPECT_EQ(error, MessageQueue::kErrorBroken);
  // Once every end is closed the queue and its messages are gone.
  writer.reset();
  // Had the old queue lived on under this name, the new end would report one pending message and
  // the limit 4 instead of 8.
  reader = MessageQueue::Open(L"VelaTestQ", Options(8, true), &error);
  EXPECT_EQ(reader->Pending(), 0u);
  EXPECT_EQ(reader->MaxMessageSize(), 8u);

  // A message size of 0 is refused with a null result and an error code.
  EXPECT_EQ(MessageQueue::Open(L"", Options(0, true), &error), nullptr);
  EXPECT_EQ(error, MessageQueue::kErrorBadOptions);
}

// A reader waits on two signals at once and learns from the returned index which one ended the
// wait.
TEST(MessageQueueTest, ReaderWaitsForAMessageOrItsStopSignal) {
  auto reader = MessageQueue::Open(L"", Options(8, true), nullptr);
  auto writer = reader->OpenPeer(false);
  plat::Event stop(true, false);
  std::thread sender([&writer] { writer->Write("hi", 2); });
  // Index 1 is the readable signal. It stays set until the message is read, so it does not matter
  // whether the sender writes before or after the wait begins.
  EXPECT_EQ(plat::Event::WaitForAny({&stop, &reader->Readable()}, plat::kInfinite), 1);
  sender.join();
  std::vector<uint8_t> message;
  ASSERT_TRUE(reader->Read(&message));
  EXPECT_EQ(message, Bytes({'h', 'i'}));
  std::thread stopper([&stop] { stop.Set(); });
  // The only message has been read, so just the stop signal, index 0, can end this wait. With no
  // time limit, a lost signal hangs the test.
  EXPECT_EQ(plat::Event::WaitForAny({&stop, &reader->Readable()}, plat::kInfinite), 0);
  stopper.join();
}

// The registry store is shared by the whole process, so the key is deleted after each test to keep
// values and later registrations apart.
class StateNotificationTest : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kPath = L"Software\\VelaTest\\State";
  void TearDown() override { plat::RegistryStore::Get().DeleteKey(RegistryRoot::LocalMachine, kPath); }
  // Callbacks run inside this call, on the calling thread, so a test can check their effect as
  // soon as it returns.
  void Set(uint32_t word) { plat::RegistryStore::Get().SetDword(RegistryRoot::LocalMachine, kPath, L"Word", word); }
};

TEST_F(StateNotificationTest, MaskFiltersChangesAndDeletionCarriesNoValue) {
  // Stored before registering, so that the first change has a value to be compared with.
  Set(0x10002);
  std::vector<int64_t> seen;  // -1: no value
  auto masked = plat::StateNotification::Register(
      RegistryRoot::LocalMachine, kPath, L"Word",
      [&seen](const plat::RegistryValue* value) {
        uint32_t word = 0;
        // Joins the three lowest bytes, low byte first: 03 00 02 gives 0x20003. That is enough for
        // the values used here.
        if (value != nullptr) word = value->data[0] | (value->data[1] << 8) | (value->data[2] << 16);
        seen.push_back(value == nullptr ? -1 : static_cast<int64_t>(word));
      },
      0xFFFF);
  ASSERT_NE(masked, nullptr);
  int every = 0;
  auto unmasked = plat::StateNotification::Register(RegistryRoot::LocalMachine, kPath, L"Word",
                                                    [&every](const plat::RegistryValue*) { ++every; });

  // Both 0x10002 and 0x20002 leave 2 under the mask 0xFFFF, so only the unmasked callback is told.
  Set(0x20002);  // only above the mask
  Set(0x20002);  // the same again
  // The mask only decides whether to tell: the callback still receives the whole 0x20003, not 3.
  Set(0x20003);
  plat::RegistryStore::Get().DeleteValue(RegistryRoot::LocalMachine, kPath, L"Word");
  // The same number as before the deletion, yet a change, because in between there was no value.
  Set(0x20003);
  EXPECT_EQ(seen, (std::vector<int64_t>{0x20003, -1, 0x20003}));
  // Four writes and one deletion. Without a mask even the write of an equal value counts.
  EXPECT_EQ(every, 5);

  // The next write changes the low bits from 3 to 4, which would pass the mask if the notification
  // were still open.
  masked->Close();
  Set(0x4);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(StateNotificationTest, CloseWaitsForACallbackOnAnotherThread) {
  Set(0);
  // The callback is held open by release, while closedDuringCall records whether Close had
  // returned before the callback was done.
  std::atomic<bool> entered{false}, release{false}, closed{false}, closedDuringCall{false};
  std::atomic<int> calls{0};
  auto notification =
      plat::StateNotification::Register(RegistryRoot::LocalMachine, kPath, L"Word", [&](const plat::RegistryValue*) {
        ++calls;
        entered = true;
        while (!release) std::this_thread::yield();
        closedDuringCall = closed.load();
      });
  std::thread changer([this] { Set(1); });
  // Closing may start only when the callback is running, or Close could come first and there would
  // be nothing to wait for.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return entered.load(); }));
  std::atomic<bool> closing{false};
  std::thread closer([&] {
    // Set before the call, because Close itself is expected to block until the callback ends.
    closing = true;
    notification->Close();
    closed = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return closing.load(); }));
  // Must come before the joins: the changer is held in the callback and the closer waits for it,
  // so joining first would never end.
  release = true;
  changer.join();
  closer.join();
  EXPECT_FALSE(closedDuringCall);
  Set(2);
  EXPECT_EQ(calls, 1);

  // A callback may close its own notification.
  std::unique_ptr<plat::StateNotification> self;
  // The callback reaches self by reference. That works because it first runs at Set(3), after the
  // assignment below is done.
  int selfCalls = 0;
  self = plat::StateNotification::Register(RegistryRoot::LocalMachine, kPath, L"Word", [&](const plat::RegistryValue*) {
    ++selfCalls;
    // Close must not wait for the running callback here, since that callback is its own caller.
    self->Close();
  });
  Set(3);
  Set(4);
  EXPECT_EQ(selfCalls, 1);
}

// A change made just before the watch is in place: the value changes are
// measured from already holds it (its owner reads it after registering), so
// the next change back is told.
TEST_F(StateNotificationTest, AChangeJustBeforeTheWatchIsInPlaceIsMeasuredFrom) {
  Set(0x2);
  // The hook runs during the registration below and turns 2 into 0 just before the watch starts.
  plat::RegistryStore::BeforeNextWatchForTests([this] { Set(0x0); });
  std::vector<uint32_t> seen;
  auto notification = plat::StateNotification::Register(
      RegistryRoot::LocalMachine, kPath, L"Word",
      [&seen](const plat::RegistryValue* value) { seen.push_back(value != nullptr ? value->data[0] : 0xFF); }, 0xFFFF);
  ASSERT_NE(notification, nullptr);
  uint32_t read = 0xFF;
  ASSERT_TRUE(plat::StateNotification::ReadDword(RegistryRoot::LocalMachine, kPath, L"Word", &read));
  EXPECT_EQ(read, 0x0u);
  EXPECT_TRUE(seen.empty());
  // Measured from 0 this is a change. Had the earlier 2 been kept as the base, 2 to 2 would look
  // like none and be lost.
  Set(0x2);
  EXPECT_EQ(seen, std::vector<uint32_t>{0x2});
}

// Puts a backlight of its own under the device name for each test and gives the name back
// afterwards, since device table and registry outlive the fixture.
class SimulatedPowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = plat::DeviceIo::Find(L"BKL1:");
    plat::DeviceIo::Register(L"BKL1:", m_backlight);
  }
  void TearDown() override {
    if (m_saved != nullptr) {
      plat::DeviceIo::Register(L"BKL1:", m_saved);
    } else {
      plat::DeviceIo::Unregister(L"BKL1:");
    }
    // The battery word is kept in the registry, not in m_power, so it would otherwise reach the
    // next test.
    plat::RegistryStore::Get().DeleteValue(RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                           plat::kBatteryStateValue);
  }
  std::shared_ptr<plat::SimulatedBacklight> m_backlight = std::make_shared<plat::SimulatedBacklight>();
  std::shared_ptr<plat::Device> m_saved;
  plat::SimulatedPower m_power;
};

// Of several requirements the one for the most power counts, and lower numbers mean more power.
// The device reports -1 while none is held.
TEST_F(SimulatedPowerTest, RequirementsReachTheDeviceUntilTheLastIsReleased) {
  EXPECT_EQ(m_backlight->RequiredPowerState(), -1);
  uint32_t error = 0;
  const auto low = m_power.SetPowerRequirement(L"BKL1:", 3, &error);
  EXPECT_EQ(m_backlight->RequiredPowerState(), 3);
  // The device name ignores case, so this is a second requirement on the same device and overrides
  // the 3.
  const auto full = m_power.SetPowerRequirement(L"bkl1:", plat::kDevicePowerD0, &error);
  EXPECT_TRUE(m_backlight->IsHeldOn());
  EXPECT_EQ(m_power.HeldRequirements(L"BKL1:"), 2u);
  // Releasing returns an error code, so 0 is success, and the device falls back to the 3 still
  // held.
  EXPECT_EQ(m_power.ReleasePowerRequirement(full), 0u);
  EXPECT_EQ(m_backlight->RequiredPowerState(), 3);
  EXPECT_NE(m_power.ReleasePowerRequirement(full), 0u);  // not held any more
  EXPECT_EQ(m_power.ReleasePowerRequirement(low), 0u);
  EXPECT_EQ(m_backlight->RequiredPowerState(), -1);
  // State 7 is refused: the handle is 0 and the error is set.
  EXPECT_EQ(m_power.SetPowerRequirement(L"BKL1:", 7, &error), 0u);
  EXPECT_NE(error, 0u);
}

TEST_F(SimulatedPowerTest, NotificationsCarryKindFlagsAndNameAndAcPowerKeepsTheOtherBits) {
  auto queue = MessageQueue::Open(L"", Options(plat::kPowerNotificationMaxSize, true, 4), nullptr);
  uint32_t error = 0;
  const auto handle =
      m_power.RequestPowerNotifications(*queue, plat::kPowerNotifyTransition | plat::kPowerNotifyResume, &error);
  ASSERT_NE(handle, 0u);
  m_power.SetPowerState(L"suspend", plat::kPowerStateSuspend);
  m_power.SetPowerState(L"on", plat::kPowerStateOn);  // a resume, then the transition
  m_power.SetAcPower(true);                           // information changes were not asked for
  std::vector<uint8_t> message;
  std::vector<std::pair<uint32_t, std::wstring>> got;
  while (queue->Read(&message)) {
    // A message is a 12-byte header followed by the name. The kind starts at byte 0 and the length
    // of the name, in bytes, at byte 8.
    ASSERT_GE(message.size(), 12u);
    const uint32_t kind = message[0] | (message[1] << 8);
    const uint32_t length = message[8] | (message[9] << 8);
    ASSERT_EQ(message.size(), 12u + length);
    got.emplace_back(kind, plat::Utf16LeToWide(message.data() + 12, length));
  }
  // Suspending sends one message and switching on sends two, so three arrive and the queue of four
  // never fills.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::wstring>>{{plat::kPowerNotifyTransition, L"suspend"},
                                                                 {plat::kPowerNotifyResume, L"on"},
                                                                 {plat::kPowerNotifyTransition, L"on"}}));
  EXPECT_TRUE(m_power.StopPowerNotifications(handle));
  EXPECT_EQ(m_power.NotificationQueues(), 0u);

  m_power.SetBatteryState(0x640001);
  m_power.SetAcPower(true);
  uint32_t word = 0;
  ASSERT_TRUE(plat::RegistryStore::Get().GetDword(RegistryRoot::LocalMachine, plat::kBatteryStatePath,
                                                  plat::kBatteryStateValue, &word));
  // Only bit 0x2 stands for external power: 0x640001 becomes 0x640003 and goes back when it is
  // removed.
  EXPECT_EQ(word, 0x640003u);
  m_power.SetAcPower(false);
  plat::RegistryStore::Get().GetDword(RegistryRoot::LocalMachine, plat::kBatteryStatePath, plat::kBatteryStateValue,
                                      &word);
  EXPECT_EQ(word, 0x640001u);
}

// The host's power actions: external power and the charge change only
// their own bits of the battery word; suspend and resume move the state.
TEST_F(SimulatedPowerTest, HostActionsSwitchPowerAndSetTheChargeInTheBatteryWord) {
  m_power.SetBatteryState(0x1);
  std::string error;
  ASSERT_TRUE(m_power.Control("ac on", &error)) << error;
  ASSERT_TRUE(m_power.Control("battery 40", &error)) << error;
  // The charge is shifted above the flag bits, so the 0x1 from the start and the 0x2 from external
  // power stay beside it.
  EXPECT_EQ(m_power.BatteryState(), (40u << plat::kBatteryStateLevelShift) | 0x3u);
  ASSERT_TRUE(m_power.Control("ac off", &error)) << error;
  EXPECT_EQ(m_power.BatteryState(), (40u << plat::kBatteryStateLevelShift) | 0x1u);
  ASSERT_TRUE(m_power.Control("suspend", &error)) << error;
  EXPECT_EQ(m_power.PowerStateFlags(), plat::kPowerStateSuspend);
  ASSERT_TRUE(m_power.Control("resume", &error)) << error;
  EXPECT_EQ(m_power.PowerStateFlags(), plat::kPowerStateOn | plat::kPowerStateBacklightOn);
  // A missing argument, a charge above the range, one that is no number, an extra word, an unknown
  // action and no action at all are each refused with a message.
  for (const char* bad : {"ac", "battery 101", "battery x", "suspend now", "reboot", ""}) {
    EXPECT_FALSE(m_power.Control(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // None of the refused actions touched the word.
  EXPECT_EQ(m_power.BatteryState(), (40u << plat::kBatteryStateLevelShift) | 0x1u);
}
