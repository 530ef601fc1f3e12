/*
 * Drives the Bluetooth manager with a simulated stack and the registry and records what its
 * listeners are told. Changes of the state word and of the default devices are checked right after
 * the call that makes them, while remote-control messages and the delayed start arrive on the
 * manager's own thread and are waited for. The tests prepare the registry and the stack first,
 * then call Start, which creates the manager and adds the recorder. Recorded events are taken out
 * at each check, so a check sees just what came since the one before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bluetooth/SimulatedBluetooth.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Bluetooth/BluetoothManager.h"
#include "Source/Runtime/MxpThreadManager.h"
#include "support/TestSupport.h"

using plat::RegistryRoot;
using plat::SimulatedBluetooth;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Events = std::vector<std::string>;

namespace {

constexpr uint64_t kHeadset = 0x00A1B2C3D4E5ull;
constexpr uint64_t kCarKit = 0x001122334455ull;
constexpr uint64_t kPhone = 0x0000000000B2ull;

// Notes every call as text, with the thread it came on.
class Recorder : public IBluetoothListener {
 public:
  void OnStatusChanged(uint32_t oldStatus, uint32_t newStatus) override {
    Add("status " + std::to_string(oldStatus) + "->" + std::to_string(newStatus));
    // Runs after Add has released the lock, so the callback may use this recorder or change the
    // manager's listeners.
    if (onStatus) onStatus();
  }
  void OnBluetoothCommand(uint32_t command) override { Add("command " + std::to_string(command)); }
  void OnDefaultDevicesChanged(uint32_t mask) override { Add("devices " + std::to_string(mask)); }

  Events Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Leaves an empty list behind in the same locked step, so no event is lost or seen twice.
    return std::exchange(m_events, {});
  }
  bool Has(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
  }
  // The thread of the latest event; taking the events out does not reset it.
  std::thread::id LastThread() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_thread;
  }
  std::function<void()> onStatus;

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(std::move(event));
    m_thread = std::this_thread::get_id();
  }
  std::mutex m_lock;
  Events m_events;
  std::thread::id m_thread;
};

// Builds a raw message with the type at byte 0 and the operation word at byte 4, both lowest byte
// first, and zeros after them. Message(124, 0x10044) starts 7C 00 00 00 44 00 01 00. The loops
// also stop at size, so a short message is cut off and not written past its end.
std::vector<uint8_t> Message(uint32_t type, uint32_t operationWord, size_t size = 24) {
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(type >> (8 * i));
  for (size_t i = 0; i < 4 && 4 + i < size; ++i) bytes[4 + i] = static_cast<uint8_t>(operationWord >> (8 * i));
  return bytes;
}

// m_bt is declared before m_scoped, so the simulated stack exists before it is installed and is
// still there when m_scoped goes. The manager is destroyed earlier still, in TearDown.
class BluetoothManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry store is shared by the whole process, so values left by another test are
    // removed first. The state word has to be set after this, because clearing deletes it.
    ClearRegistry();
    m_bt.SetStateWord(plat::kBluetoothStateRadioOn);
    CaptureStdout();
  }
  void TearDown() override {
    // The manager goes before the registry is cleared; otherwise it would see the clearing as
    // changes and report them to the recorder.
    manager.reset();
    ClearRegistry();
    const std::string output = Output();
    // Output has ended the capture by now, so this text reaches the real output.
    if (HasFailure()) std::printf("%s", output.c_str());
  }
  static void ClearRegistry() {
    plat::RegistryStore& registry = plat::RegistryStore::Get();
    registry.DeleteValue(RegistryRoot::LocalMachine, plat::kBluetoothStatePath, plat::kBluetoothStateValue);
    registry.DeleteKey(RegistryRoot::LocalMachine, L"Software\\Microsoft\\Bluetooth");
  }
  // A capture can be fetched once, so the text is kept for later calls. What is printed after the
  // first call is not in it.
  std::string Output() {
    if (!m_captured) {
      m_output = GetCapturedStdout();
      m_captured = true;
    }
    return m_output;
  }
  // Not part of SetUp, so a test can first set devices and services or take the state word away.
  // The recorder joins after construction and hears just what happens from then on.
  void Start() {
    manager = std::make_unique<BluetoothManager>();
    manager->AddListener(&recorder);
  }

  SimulatedBluetooth m_bt;
  plat::ScopedBluetoothStack m_scoped{&m_bt};
  Recorder recorder;
  std::unique_ptr<BluetoothManager> manager;

 private:
  bool m_captured = false;
  std::string m_output;
};

}  // namespace

TEST(BluetoothCommandTest, PassThroughOperationsMapToCommands) {
  // Commands do not follow from the operation by a fixed offset: 0x46 gives 5 but 0x48 gives 6,
  // and 0x4C and 0x4B give 8 and 9 in swapped order. 0x47 and 0x4A are gaps inside the range; 0x40
  // and 0x4D lie just outside it.
  const struct {
    uint32_t operation;
    int command;  // -1: not handled
  } cases[] = {
      {0x41, 0}, {0x42, 1}, {0x43, 2}, {0x44, 3},  {0x45, 4},  {0x46, 5},  {0x48, 6},
      {0x49, 7}, {0x4C, 8}, {0x4B, 9}, {0x47, -1}, {0x4A, -1}, {0x40, -1}, {0x4D, -1},
  };
  for (const auto& c : cases) {
    uint32_t command = 99;
    EXPECT_EQ(BluetoothManager::CommandOf(c.operation, &command), c.command >= 0) << std::hex << c.operation;
    if (c.command >= 0) {
      EXPECT_EQ(command, static_cast<uint32_t>(c.command)) << std::hex << c.operation;
    }
  }
}

TEST_F(BluetoothManagerTest, RemoteControlMessagesReachListenersOnTheManagersThread) {
  Start();
  ASSERT_TRUE(manager->HasThread());
  // True means that the message went into the queue, not that it was understood: the unhandled
  // operation and the short message below are accepted here too and dropped later by the manager.
  EXPECT_TRUE(m_bt.SendAvrcp(0x4B));
  EXPECT_TRUE(m_bt.SendAvrcp(0x4C));
  EXPECT_TRUE(m_bt.SendAvrcp(0x47));                            // not handled: logged
  EXPECT_TRUE(m_bt.SendAvrcpMessage(Message(124, 0x10044)));    // only the low 16 bits count
  EXPECT_TRUE(m_bt.SendAvrcpMessage(Message(123, 0x41)));       // not a pass-through command
  EXPECT_TRUE(m_bt.SendAvrcpMessage(Message(124, 0x45, 8)));    // short: refused
  EXPECT_FALSE(m_bt.SendAvrcpMessage(Message(124, 0x45, 25)));  // too long for the queue
  // Serves as the end mark. Messages are handled in order, so once command 0 has arrived all
  // earlier ones are done, and the exact list below also proves that the refused ones gave no
  // command.
  EXPECT_TRUE(m_bt.SendAvrcp(0x41));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Has("command 0"); }));
  EXPECT_EQ(recorder.Take(), (Events{"command 9", "command 8", "command 3", "command 0"}));
  EXPECT_NE(recorder.LastThread(), std::this_thread::get_id());
  const std::string out = Output();
  EXPECT_NE(out.find("Unhandled PassThruOpId in Bluetooth manager: 0x47"), std::string::npos);
  EXPECT_NE(out.find("Remote-control message of 8 bytes refused"), std::string::npos);
}

TEST_F(BluetoothManagerTest, StatusBitsFollowTheStateWordAndTheCarKitService) {
  // The car kit offers the service but is not yet a default device, so the steps below stay
  // without its bit even where the word says connected.
  m_bt.AddService(kCarKit, plat::kBluetoothServicePhonebookClient);
  Start();
  EXPECT_EQ(manager->GetStatus(), 1u);
  // The status is a sum: 1 for word bit 0x01, 2 for 0x04, 4 for 0x10 or 0x20, and 8 for a
  // connected car kit. So 0x35 gives 1 + 2 + 4 = 7, and 0x08 adds nothing.
  const struct {
    uint32_t word;
    uint32_t status;
  } steps[] = {
      {0x35, 7}, {0x08, 0}, {0x01, 1}, {0x01, 1}, {0x20, 4}, {0x10, 4}, {0x00, 0},
  };
  for (const auto& step : steps) {
    const uint32_t before = manager->GetStatus();
    m_bt.SetStateWord(step.word);
    EXPECT_EQ(manager->GetStatus(), step.status) << std::hex << step.word;
    // Listeners hear of a new status, not of a new word: going from 0x20 to 0x10 changes the word
    // but leaves 4, so no event is expected.
    const Events expected = before == step.status
                                ? Events{}
                                : Events{"status " + std::to_string(before) + "->" + std::to_string(step.status)};
    EXPECT_EQ(recorder.Take(), expected) << std::hex << step.word;
  }

  // The car kit as the connected A2DP device, then as the audio gateway.
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kCarKit, L"Car");
  EXPECT_EQ(recorder.Take(), (Events{"devices 1"}));
  // Radio and A2DP give 3, and the default A2DP device offers the service, which adds 8. The event
  // is left in the recorder for the next check.
  m_bt.SetStateWord(0x05);
  EXPECT_EQ(manager->GetStatus(), 11u);
  // The word stays 0x05, yet the status must be worked out again because the connected device is
  // now a headset: 11 drops to 3. The status is reported before the device change.
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kHeadset, L"Headset");
  EXPECT_EQ(recorder.Take(), (Events{"status 0->11", "status 11->3", "devices 1"}));
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::AudioGateway, kCarKit, L"Car");
  // Now the hands-free link counts, and its gateway is the car kit: 1 + 4 + 8 = 13.
  m_bt.SetStateWord(0x11);
  EXPECT_EQ(manager->GetStatus(), 13u);

  // A search that cannot begin is logged and finds nothing.
  m_bt.SetServiceSearchError(10050);
  // The added bit 0x20 makes the word differ and so causes a new search. The radio and hands-free
  // parts remain, 1 + 4 = 5; the failed search takes away the 8.
  m_bt.SetStateWord(0x31);
  EXPECT_EQ(manager->GetStatus(), 5u);
  EXPECT_NE(Output().find("BluetoothManager::DetectService: WSALookupServiceBegin failed with error code 10050"),
            std::string::npos);
}

TEST_F(BluetoothManagerTest, DefaultDeviceChangesAreReportedByKind) {
  // Both devices are set before Start, so they must be read from the registry and cause no event.
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kHeadset, L"Headset");
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::AudioGateway, kPhone, L"Phone");
  Start();
  uint64_t address = 1;
  std::wstring name = L"x";
  manager->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &address, &name);
  EXPECT_EQ(address, kHeadset);
  EXPECT_EQ(name, L"Headset");
  // 3 stands for neither kind of device. Both outputs are cleared and do not keep the headset from
  // the call before.
  manager->GetDefaultDevice(3, &address, &name);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(name, L"");

  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kCarKit, L"Car");             // re-paired
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::AudioGateway, kPhone, L"Phone 2");  // renamed
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::AudioGateway, kPhone, L"Phone 2");  // no change
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, 0, L"");                      // unpaired
  // Mask 1 is the A2DP device and 2 the audio gateway. A new name alone counts as a change;
  // setting the same address and name again does not, so four calls give three events.
  EXPECT_EQ(recorder.Take(), (Events{"devices 1", "devices 2", "devices 1"}));
  manager->GetDefaultDevice(BluetoothManager::kDeviceAudioGateway, &address, &name);
  EXPECT_EQ(address, kPhone);
  EXPECT_EQ(name, L"Phone 2");
  manager->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &address, &name);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(name, L"");

  // An address of the wrong size, and a device without a name.
  plat::RegistryValue shortAddress{plat::REG_BINARY, {1, 2, 3, 4}};
  // Written straight to the registry, since the size is what matters: 4 bytes where an address
  // takes 8. The phone known so far is lost by it, which is reported as a change.
  plat::RegistryStore::Get().SetValue(RegistryRoot::LocalMachine, plat::kBluetoothGatewayDevicePath,
                                      plat::kBluetoothAddressValue, shortAddress);
  plat::RegistryValue unnamed{plat::REG_BINARY, {0x77, 0, 0, 0, 0, 0, 0, 0}};
  plat::RegistryStore::Get().SetValue(RegistryRoot::LocalMachine, plat::kBluetoothA2dpDevicePath,
                                      plat::kBluetoothAddressValue, unnamed);
  EXPECT_EQ(recorder.Take(), (Events{"devices 2", "devices 1"}));
  manager->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &address, &name);
  // The eight bytes are read lowest first, so 0x77 in front gives the number 0x77. A missing name
  // leaves the address usable.
  EXPECT_EQ(address, 0x77u);
  EXPECT_EQ(name, L"");
  const std::string out = Output();
  EXPECT_NE(out.find("Failed to get address of default AudioGateway device in Bluetooth manager"), std::string::npos);
  EXPECT_NE(out.find("Failed to get name of default A2DP device in Bluetooth manager"), std::string::npos);
}

TEST_F(BluetoothManagerTest, ListenersAreKeptOnceAndMayChangeTheListInsideACall) {
  Start();
  // Both are destroyed before the manager, which belongs to the fixture, so they must be off its
  // list when the test ends.
  Recorder removed, added;
  manager->AddListener(&recorder);  // already there
  manager->AddListener(&removed);
  manager->RemoveListener(&added);  // not there: nothing happens
  manager->AddListener(nullptr);
  // The first listener takes the second out and brings a third in.
  recorder.onStatus = [&] {
    manager->RemoveListener(&removed);
    manager->AddListener(&added);
  };
  m_bt.SetStateWord(0x05);
  // One event although the recorder was added twice.
  EXPECT_EQ(recorder.Take(), (Events{"status 1->3"}));
  // It was on the list when the call began, but a listener removed during the call must not be
  // reached any more.
  EXPECT_EQ(removed.Take(), Events{});
  EXPECT_EQ(added.Take(), Events{});  // joined after the snapshot
  recorder.onStatus = nullptr;
  m_bt.SetStateWord(0x01);
  EXPECT_EQ(recorder.Take(), (Events{"status 3->1"}));
  EXPECT_EQ(added.Take(), (Events{"status 3->1"}));
  EXPECT_EQ(removed.Take(), Events{});
  manager->RemoveListener(&added);
}

TEST_F(BluetoothManagerTest, DelayedInitTellsEveryListenerOnce) {
  // The car kit is the default device but not connected, so the status starts at 1 without its 8.
  m_bt.AddService(kCarKit, plat::kBluetoothServicePhonebookClient);
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kCarKit, L"Car");
  Start();
  Recorder second;
  manager->AddListener(&second);
  ASSERT_TRUE(manager->SetDelayedInitEvent());
  // The event comes on the manager's thread. The listener added last is the one waited for, so the
  // first should have had its call by then.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return second.Has("status 1->1"); }));
  manager->RemoveListener(&second);  // waits for a call in progress
  EXPECT_EQ(recorder.Take(), (Events{"status 1->1"}));
  EXPECT_EQ(second.Take(), (Events{"status 1->1"}));

  // With the car kit connected the unchanged status is reported again.
  m_bt.SetStateWord(0x05);
  // 0x05 connects A2DP to the car kit: 1 + 2 + 8 = 11.
  EXPECT_EQ(recorder.Take(), (Events{"status 1->11"}));
  ASSERT_TRUE(manager->SetDelayedInitEvent());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Has("status 11->11"); }));
  EXPECT_EQ(recorder.Take(), (Events{"status 11->11"}));
}

TEST_F(BluetoothManagerTest, StopsItsBlockedThreadAndClosesEverything) {
  // Compared with the count from before, as other threads may be registered in the process-wide
  // manager.
  const size_t threadsBefore = MxpThreadManager::GetInstance()->ThreadCount();
  Start();
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore + 1);
  EXPECT_EQ(m_bt.NotificationQueues(), 1u);
  m_bt.PostConnectionEvent(1);  // drained and dropped
  // Getting a command through after the connection event shows that the thread went back to
  // waiting and did not end on it.
  EXPECT_TRUE(m_bt.SendAvrcp(0x44));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Has("command 3"); }));
  // The thread is blocked in its wait at this point. Destruction has to wake it and wait for its
  // end, as the counts are checked at once.
  manager.reset();
  EXPECT_EQ(MxpThreadManager::GetInstance()->ThreadCount(), threadsBefore);
  EXPECT_EQ(m_bt.NotificationQueues(), 0u);
  EXPECT_FALSE(m_bt.SendAvrcp(0x44));  // nobody listens any more
  // Drops the command noted above, so the last check sees just what came after the manager was
  // gone.
  recorder.Take();
  m_bt.SetStateWord(0x05);
  m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kHeadset, L"Headset");
  EXPECT_EQ(recorder.Take(), Events{});
}

TEST_F(BluetoothManagerTest, WithoutAStateWordNoThreadIsStarted) {
  // SetUp has written the word, so it must be deleted before Start reads it.
  plat::RegistryStore::Get().DeleteValue(RegistryRoot::LocalMachine, plat::kBluetoothStatePath,
                                         plat::kBluetoothStateValue);
  Start();
  EXPECT_FALSE(manager->HasThread());
  EXPECT_EQ(manager->GetStatus(), 0u);
  // Taken after GetStatus, because the capture ends here and a message printed later would be
  // missing.
  const std::string out = Output();
  EXPECT_NE(out.find("Failed to get Bluetooth status in Bluetooth manager"), std::string::npos);
  EXPECT_NE(out.find("Failed to get current Bluetooth status"), std::string::npos);
  // It still follows the state once the word appears.
  m_bt.SetStateWord(0x01);
  EXPECT_EQ(manager->GetStatus(), 1u);
}

TEST_F(BluetoothManagerTest, DefaultDeviceIsReadWholeWhileItChanges) {
  Start();
  std::atomic<bool> done{false};
  std::thread pairing([&] {
    for (int i = 0; i < 300; ++i) {
      if (i % 2 == 0) {
        // The two devices differ in address, name and name length, so a read that mixes them shows
        // up as a pair that does not belong together.
        m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kHeadset, L"Headset with a long name");
      } else {
        m_bt.SetDefaultDevice(SimulatedBluetooth::DefaultDevice::A2dp, kCarKit, L"Car");
      }
    }
    done = true;
  });
  int mismatches = 0;
  while (!done) {
    uint64_t address = 0;
    std::wstring name;
    manager->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &address, &name);
    // Mismatches are counted and checked once at the end, which keeps a failure to one message.
    // Before the first pairing the address is 0, and neither line counts that.
    if (address == kHeadset && name != L"Headset with a long name") ++mismatches;
    if (address == kCarKit && name != L"Car") ++mismatches;
  }
  pairing.join();
  EXPECT_EQ(mismatches, 0);
}

// The host's Bluetooth actions: links only with the radio on, the car kit
// as the default device of the link it makes, the radio off dropping every
// link, and remote-control buttons only while it is connected for audio.
TEST_F(BluetoothManagerTest, HostActionsLinkTheCarKitAndPressItsButtons) {
  Start();
  std::string error;
  ASSERT_TRUE(m_bt.Control("radio off", &error)) << error;
  EXPECT_FALSE(m_bt.Control("connect audio", &error));
  EXPECT_EQ(error, "the Bluetooth radio is off");
  ASSERT_TRUE(m_bt.Control("radio on", &error)) << error;
  // The radio is on here, so it is the missing audio link that refuses the button.
  EXPECT_FALSE(m_bt.Control("play", &error));
  EXPECT_EQ(error, "no device is connected for audio");
  ASSERT_TRUE(m_bt.Control("connect audio", &error)) << error;
  ASSERT_TRUE(m_bt.Control("connect handsfree", &error)) << error;
  EXPECT_EQ(m_bt.StateWord(), plat::kBluetoothStateRadioOn | plat::kBluetoothStateA2dpConnected |
                                  plat::kBluetoothStateHandsFreeControl);
  uint64_t address = 0;
  std::wstring name;
  manager->GetDefaultDevice(BluetoothManager::kDeviceA2dp, &address, &name);
  EXPECT_EQ(address, SimulatedBluetooth::kCarKit);
  EXPECT_EQ(name, SimulatedBluetooth::kCarKitName);
  // All four parts together: 1 for the radio, 2 for A2DP, 4 for hands-free and 8 for the car kit.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return manager->GetStatus() == 15u; }));  // a car kit
  for (const char* button : {"play", "pause", "next", "previous"}) ASSERT_TRUE(m_bt.Control(button, &error)) << error;
  // The last button, previous, gives command 8, so the three before it have been handled once it
  // is there.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Has("command 8"); }));
  ASSERT_TRUE(m_bt.Control("disconnect handsfree", &error)) << error;
  EXPECT_EQ(m_bt.StateWord(), plat::kBluetoothStateRadioOn | plat::kBluetoothStateA2dpConnected);
  ASSERT_TRUE(m_bt.Control("radio off", &error)) << error;
  EXPECT_EQ(m_bt.StateWord(), 0u);
  // In turn a missing argument, an unknown device, an argument too many and an unknown action.
  for (const char* bad : {"radio", "connect phone", "play loud", "jump"}) EXPECT_FALSE(m_bt.Control(bad, &error)) << bad;
  const Events events = recorder.Take();
  std::vector<std::string> commands;
  for (const std::string& event : events) {
    // Status and device events are recorded as well. Just the commands are compared, in the order
    // of the buttons.
    if (event.rfind("command", 0) == 0) commands.push_back(event);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"command 3", "command 5", "command 9", "command 8"}));
}
