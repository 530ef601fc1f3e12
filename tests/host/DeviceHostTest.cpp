// The simulated device's power and Bluetooth driven by the host's script
// while the panel runs: the actions' words, and for each family the panel
// seen reacting (the backlight it holds, the navigation page's Bluetooth
// icon, the player obeying the car kit's remote control); and the top bar,
// which shows the device's state and the phone's calls the panel places.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Host/HostDeviceControl.h"
#include "Host/HostScript.h"
#include "Platform/Core/FakeClock.h"
#include "Platform/Core/Paths.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Platform/Registry/RegistryStore.h"
#include "host/HostRun.h"
#include "support/TestSupport.h"

namespace {
using hostrun::Box;
using hostrun::ExpectInOrder;
using hostrun::kCarPageSettled;
using hostrun::Played;
using hostrun::Region;
using hostrun::RunHost;
using hostrun::Tap;
using hostrun::TapAfter;
using hostrun::Wait;
using hostrun::WaitChange;
using hostrun::WaitChangeSettled;

// The Bluetooth icon on the navigation page's display, and the play/pause
// button of the player page (480 x 800, portrait).
constexpr Box kBluetoothIcon = {380, 95, 100, 60};
constexpr Box kPlayButton = {215, 355, 55, 50};

// A 20-second tone as MP3, made by lame from a generated WAVE.
bool WriteMp3(const std::string& path) {
  const uint32_t rate = 22050;
  const uint32_t samples = rate * 20;
  std::vector<uint8_t> wave;
  auto put = [&wave](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wave.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
  put(36 + samples * 2, 4);
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  put(samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    put(static_cast<uint16_t>(static_cast<int16_t>(3000 * std::sin(2 * std::numbers::pi * 440 * i / rate))), 2);
  }
  const std::string source = path + ".wav";
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                static_cast<std::streamsize>(wave.size()));
  std::string out;
  const int status = testsupport::RunCommand("lame --quiet -b 64 '" + source + "' '" + path + "'", &out);
  std::filesystem::remove(source);
  return status == 0;
}
}  // namespace

TEST(HostScript, DeviceActionsAndConditionalWaitsTakeCheckedWords) {
  HostScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("power ac on\npower ac off\npower suspend\npower resume\npower battery 0\n"
                           "power battery 100\nbluetooth radio on\nbluetooth connect handsfree\n"
                           "bluetooth disconnect audio\nbluetooth play\nbluetooth previous\n"
                           "wait change 0 0 10 10\nwait change 1 2 3 4 500\nwait backlight on\nwait backlight off 9\n"
                           "card out\ncard in\nwait playing\nwait playing 60000\n",
                           &error))
      << error;
  EXPECT_EQ(script.Actions().size(), 19u);
  const std::string power = "power takes ac on|off, suspend, resume or battery 0-100";
  const std::string bluetooth =
      "bluetooth takes radio on|off, connect|disconnect handsfree|audio, play, pause, next or previous";
  struct Bad {
    const char* text;
    std::string message;
  } bad[] = {
      {"power ac\n", power},
      {"power battery 101\n", power},
      {"power battery -1\n", power},
      {"power suspend now\n", power},
      {"power\n", "wrong number of arguments for 'power'"},
      {"bluetooth radio\n", bluetooth},
      {"bluetooth connect phone\n", bluetooth},
      {"bluetooth play loud\n", bluetooth},
      {"card\n", "wrong number of arguments for 'card'"},
      {"card eject\n", "card takes out or in"},
      {"card out now\n", "wrong number of arguments for 'card'"},
      {"wait change 1 2 3\n", "wait change takes X Y W H in panel pixels and MS"},
      {"wait change 1 2 3 x\n", "wait change takes X Y W H in panel pixels and MS"},
      {"wait backlight dim\n", "wait backlight takes on or off and MS"},
      {"wait call ringing\n", "wait call takes idle, calling, incoming or talking and MS"},
      {"wait call\n", "wait call takes idle, calling, incoming or talking and MS"},
      {"wait settled soon\n", "wait settled takes X Y W H in panel pixels and MS"},
      {"wait settled 10 20\n", "wait settled takes X Y W H in panel pixels and MS"},
      {"wait settled 1 2 3 4 x\n", "wait settled takes X Y W H in panel pixels and MS"},
      {"wait playing soon\n", "wait playing takes MS"},
      {"wait playing 10 20\n", "wait playing takes MS"},
      {"wait 10 20\n", "wait needs milliseconds"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(script.Parse(b.text, &error)) << b.text;
    EXPECT_EQ(error, "line 1: " + b.message) << b.text;
  }
}

// On external power the panel holds the backlight on; a suspend makes it let
// go and the resume take it again; without external power it stays free.
TEST(VelaHostDevice, ThePanelHoldsTheBacklightOnExternalPowerWhileAwake) {
  testsupport::TempDir dir;
  const std::string out = RunHost(dir,
                                  "wait frame\n"
                                  "power ac on\nwait backlight on 30000\n"
                                  "power suspend\nwait backlight off 30000\n"
                                  "power resume\nwait backlight on 30000\n"
                                  "power battery 40\n"
                                  "power ac off\nwait backlight off 30000\n"
                                  "quit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  ExpectInOrder(out, {"[host] power ac on", "[host] backlight held on", "[host] power suspend",
                      "[host] backlight released", "[host] power resume", "[host] backlight held on",
                      "[host] power ac off", "[host] backlight released", "[host] quit"});
  EXPECT_EQ(out.find("[host] power battery 40:"), std::string::npos) << out;  // taken without complaint
}

// The navigation page's Bluetooth icon comes with the radio, shows the car
// kit's links (it offers the phonebook access of a car kit) and goes with
// the radio; the same state shows the same icon.
TEST(VelaHostDevice, TheNavigationPagesBluetoothIconFollowsTheRadioAndTheCarKit) {
  testsupport::TempDir dir;
  auto shot = [&dir](const char* name) { return "screenshot " + dir.File(name) + "\n"; };
  // Each picture once the icon has changed and come to rest.
  const std::string out = RunHost(
      dir, kCarPageSettled + shot("off.png") +  // the car page settled
               "bluetooth connect audio\n" +                                                   // refused: radio off
               "bluetooth radio on\n" + WaitChangeSettled(kBluetoothIcon) + shot("radio.png") +
               "bluetooth connect audio\n" + WaitChangeSettled(kBluetoothIcon) + shot("audio.png") +
               "bluetooth disconnect audio\n" + WaitChangeSettled(kBluetoothIcon) + shot("radio2.png") +
               "bluetooth connect handsfree\n" + WaitChangeSettled(kBluetoothIcon) + shot("handsfree.png") +
               "bluetooth radio off\n" + WaitChangeSettled(kBluetoothIcon) + shot("off2.png") + "quit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  EXPECT_NE(out.find("[host] bluetooth connect audio: the Bluetooth radio is off"), std::string::npos) << out;
  EXPECT_EQ(Region(dir.File("radio2.png"), kBluetoothIcon), Region(dir.File("radio.png"), kBluetoothIcon));
  EXPECT_EQ(Region(dir.File("off2.png"), kBluetoothIcon), Region(dir.File("off.png"), kBluetoothIcon));
  EXPECT_NE(Region(dir.File("audio.png"), kBluetoothIcon), Region(dir.File("handsfree.png"), kBluetoothIcon));
}

// A folder of the storage card played from the playlist page; the car kit's
// remote then pauses and plays it again, which the player's button shows.
TEST(VelaHostDevice, ThePlayerObeysTheCarKitsRemoteControl) {
  std::string ignored;
  if (testsupport::RunCommand("command -v lame", &ignored) != 0) GTEST_SKIP() << "lame is not installed";
  if (!plat::MediaRuntime::Initialize() || !plat::MediaRuntime::IsElementAvailable("mpg123audiodec")) {
    GTEST_SKIP() << "no MP3 decoder in the media framework";
  }
  testsupport::TempDir dir;
  const std::string folder = dir.Path() + "/device/Storage Card/Drive";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(WriteMp3(folder + "/tone.mp3"));
  auto shot = [&dir](const char* name) { return "screenshot " + dir.File(name) + "\n"; };
  // Music tab (once the car page is there), playlist page, "Play from
  // folder", the storage card, the folder, its play button; each once the
  // page before has come and settled: the car page's top left, the player's
  // playlist button, then the header of each folder level.
  constexpr Box kPlaylistButton = {380, 220, 60, 40};
  constexpr Box kHeader = {0, 30, 480, 60};
  // The player's elapsed time: it moves once the track plays.
  constexpr Box kElapsed = {0, 125, 130, 36};
  const std::string out = RunHost(
      dir, kCarPageSettled + Tap(240, 650) +
               // The player page goes on moving elsewhere under a slow build.
               WaitChangeSettled(kPlaylistButton) + Tap(393, 241) +
               TapAfter(kHeader, 290, 65) + TapAfter(kHeader, 240, 160) + TapAfter(kHeader, 240, 160) +
               TapAfter(kHeader, 415, 63) + WaitChangeSettled(kPlayButton) + WaitChange(kElapsed) +
               Wait("settled", kPlayButton) + shot("playing.png") + "bluetooth play\n" +  // refused: no audio link
               "bluetooth radio on\nbluetooth connect audio\nbluetooth pause\n" + WaitChangeSettled(kPlayButton) +
               shot("paused.png") + "bluetooth play\n" + WaitChangeSettled(kPlayButton) + shot("again.png") +
               "quit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  EXPECT_NE(out.find("[host] bluetooth play: no device is connected for audio"), std::string::npos) << out;
  EXPECT_EQ(Region(dir.File("again.png"), kPlayButton), Region(dir.File("playing.png"), kPlayButton));
  EXPECT_NE(Region(dir.File("paused.png"), kPlayButton), Region(dir.File("playing.png"), kPlayButton));
}

// A new demo device starts with its first demo playlist chosen: Play on the
// player page plays its first track at once. A playlist chosen later is
// what the next start plays; the demo's choice does not come back.
TEST(VelaHostDevice, ANewDeviceHasTheFirstDemoPlaylistChosenAndKeepsALaterChoice) {
  if (!std::filesystem::exists(std::string(VELA_BIN_DIR) + "/demo/music/Demo Drive.m3u")) {
    GTEST_SKIP() << "the build made no demo music";
  }
  if (!plat::MediaRuntime::Initialize() || !plat::MediaRuntime::IsElementAvailable("mpg123audiodec")) {
    GTEST_SKIP() << "no MP3 decoder in the media framework";
  }
  testsupport::TempDir dir;
  constexpr Box kPlaylistButton = {380, 220, 60, 40};
  constexpr Box kHeader = {0, 30, 480, 60};
  constexpr Box kElapsed = {0, 125, 130, 36};
  // The music tab once the panel has settled (the car page there, however
  // late the first frame came); Play once the player page has come and
  // settled; the track plays when its elapsed time moves.
  const std::string play = kCarPageSettled + Tap(240, 650) + WaitChangeSettled(kPlaylistButton) +
                           Wait("settled", kPlayButton) + Tap(242, 380) + WaitChange(kElapsed);
  const std::string first = "\\Storage Card\\Music\\Lumen Drive\\Coastal Roads\\01 Morning Drive.mp3";
  const std::string evening = "\\Storage Card\\Music\\The Quiet Hills\\Signal Lights\\01 Slow Traffic.wma";

  // Then the playlist page's second playlist (the evening list, which
  // begins with the last demo track), once its rows are there; the player
  // page comes back with it.
  std::string out = RunHost(dir, play + Tap(393, 241) + WaitChangeSettled(kHeader) + "wait settled 30000\n" +
                                     Tap(200, 280) + WaitChangeSettled(kPlayButton) + "quit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  // The tracks are short: a slow run may hear the next ones before it ends.
  ExpectInOrder(out, {"[host] the first demo playlist is chosen", "[host] tap 242 380", first, "[host] tap 200 280",
                      evening, "[host] quit"});
  const std::vector<std::string> played = Played(out);
  ASSERT_FALSE(played.empty()) << out;
  EXPECT_TRUE(played.front().ends_with(first)) << out;

  // The second start plays on from where the first ended, in the list
  // chosen then.
  out = RunHost(dir, play + "quit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  EXPECT_EQ(out.find("demo playlist is chosen"), std::string::npos) << out;
  const std::vector<std::string> again = Played(out);
  ASSERT_FALSE(again.empty()) << out;
  EXPECT_EQ(again.front(), played.back()) << out;
}

// The storage card pulled out with the playlist page open, and put in
// again: the page shows "No playlists" while it is out and the demo
// playlists once it is back, as before; nothing but the card's folder tells
// the panel.
TEST(VelaHostDevice, ThePlaylistPageFollowsTheStorageCardOutAndIn) {
  if (!std::filesystem::exists(std::string(VELA_BIN_DIR) + "/demo/music/Demo Drive.m3u")) {
    GTEST_SKIP() << "the build made no demo music";
  }
  testsupport::TempDir dir;
  constexpr Box kPlaylistButton = {380, 220, 60, 40};
  constexpr Box kHeader = {0, 30, 480, 60};
  constexpr Box kRows = {0, 117, 480, 240};
  auto shot = [&dir](const char* name) { return "screenshot " + dir.File(name) + "\n"; };
  const std::string out =
      RunHost(dir, kCarPageSettled + Tap(240, 650) + WaitChangeSettled(kPlaylistButton) + Tap(393, 241) +
                       WaitChangeSettled(kHeader) + "wait settled 30000\n" + shot("in.png") + "card out\n" +
                       WaitChangeSettled(kRows) + shot("out.png") + "card in\n" + WaitChangeSettled(kRows) +
                       "wait settled 30000\n" + shot("back.png") + "card in\nquit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  ExpectInOrder(out, {"Listed 2 playlists", "[host] card out", "Listed 0 playlists", "[host] card in",
                      "Listed 2 playlists", "[host] card in: no card was taken out", "[host] quit"});
  EXPECT_NE(Region(dir.File("out.png"), kRows), Region(dir.File("in.png"), kRows));
  EXPECT_EQ(Region(dir.File("back.png"), kRows), Region(dir.File("in.png"), kRows));
  EXPECT_TRUE(std::filesystem::exists(dir.File("device/Storage Card/Music/Demo Drive.m3u")));
}

// "--device ~" on a home whose music folder holds a playlist: My Music is
// ~/Music, which "\MUSIC" reaches too (its letters without regard to case);
// the playlist page lists the playlist once and the cache file keeps it
// once.
TEST(VelaHostDevice, OnTheUsersHomeAPlaylistInTheMusicFolderIsListedOnce) {
  testsupport::TempDir dir;
  const std::string home = dir.File("home");
  std::filesystem::create_directories(home + "/Music");
  std::ofstream(home + "/Music/a.mp3") << "x";
  std::ofstream(home + "/Music/road.m3u") << "a.mp3\r\n";
  constexpr Box kPlaylistButton = {380, 220, 60, 40};
  constexpr Box kHeader = {0, 30, 480, 60};
  const std::string out = RunHost(dir,
                                  kCarPageSettled + Tap(240, 650) + WaitChangeSettled(kPlaylistButton) +
                                      Tap(393, 241) + WaitChangeSettled(kHeader) + "wait settled 30000\nquit\n",
                                  "--device '" + home + "'",
                                  "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config'");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  ExpectInOrder(out, {"the device is the user's home", "Listed 1 playlists", "[host] quit"});
  EXPECT_EQ(out.find("Listed 2 playlists"), std::string::npos) << out;
  // The cache file: its version, then the number of records.
  std::string cache;
  ASSERT_TRUE(plat::ReadWholeFile(dir.File("settings/pls_cache"), &cache));
  ASSERT_GE(cache.size(), 8u);
  EXPECT_EQ(static_cast<uint8_t>(cache[4]), 1u);
  EXPECT_EQ(cache.substr(5, 3), std::string(3, '\0'));
}

// The top bar stands for the phone's call screen: the call going on, then
// for a while how it ended, or that placing one failed.
TEST(HostDeviceControl, TheTopBarShowsThePhonesCallAndHowItEnded) {
  plat::FakeClock clock;
  plat::ScopedClock scopedClock(&clock);
  plat::SimulatedPhone& phone = plat::SimulatedPhone::Instance();
  phone.SetCallLogFile("");
  phone.SetCallTimings(0, 0, 0);
  auto call = [] {
    // The phone's part comes first, before power.
    const std::string text = HostDeviceControl::StatusText();
    const size_t power = std::min(text.find("Battery "), text.find("AC "));
    EXPECT_NE(power, std::string::npos) << text;
    return power == 0 ? std::string() : text.substr(0, power - 2);
  };
  EXPECT_EQ(call(), "");
  EXPECT_EQ(HostDeviceControl::MsUntilStatusChange(), UINT32_MAX);

  const struct {
    const char* what;
    std::function<void()> act;
    std::string shown;
  } steps[] = {
      {"placed", [&] { EXPECT_EQ(phone.MakeCall(L"555 0100"), 0u); }, "Calling 555 0100"},
      {"answered", [&] { phone.AnswerCall(); }, "Talking 555 0100"},
      {"a second call refused",
       [&] { EXPECT_EQ(phone.MakeCall(L"555 0103"), plat::kErrorBusy); },
       "Call failed 555 0103: line busy"},
      {"its notice over", [&] { clock.Advance(HostDeviceControl::kCallNoticeMs); }, "Talking 555 0100"},
      {"ended", [&] { phone.EndCall(); }, "Call ended 555 0100"},
      {"a while later", [&] { clock.Advance(HostDeviceControl::kCallNoticeMs - 1); }, "Call ended 555 0100"},
      {"its notice over", [&] { clock.Advance(1); }, ""},
      {"ringing", [&] { phone.InjectIncomingCall(L"555 0101", L"Ada Example"); }, "Incoming call Ada Example"},
      {"missed", [&] { phone.MissCall(); }, "Missed call Ada Example"},
      {"placed while the notice shows", [&] { phone.MakeCall(L"555 0102"); }, "Calling 555 0102"},
      {"given up", [&] { phone.EndCall(); }, "Call ended 555 0102"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(call(), step.shown);
  }
  // The host wakes for the notice's end.
  EXPECT_EQ(HostDeviceControl::MsUntilStatusChange(), HostDeviceControl::kCallNoticeMs);
  clock.Advance(2000);
  EXPECT_EQ(HostDeviceControl::MsUntilStatusChange(), HostDeviceControl::kCallNoticeMs - 2000);
  clock.Advance(3000);
  EXPECT_EQ(HostDeviceControl::MsUntilStatusChange(), UINT32_MAX);
  plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath);
  plat::RegistryStore::Get().DeleteKey(plat::RegistryRoot::CurrentUser, plat::kPhoneStatePath);
}

// A tap on a call-log row places the call: the top bar shows it calling,
// talking and ended; a second tap (once the call has been answered, 3 s
// after it was placed, and the list has come to rest after it) comes while
// the call goes on (10 s) and is refused, and the top bar says so. A wait
// for the whole panel to rest could outlast the call on a loaded machine.
TEST(VelaHostDevice, ACallPlacedFromTheCallLogShowsOnTheTopBar) {
  testsupport::TempDir dir;
  // The phone tab, then its first row once the list has come and its rows
  // have read their records (half a second on screen).
  constexpr Box kList = {0, 0, 480, 200};
  const std::string out = RunHost(dir, kCarPageSettled + Tap(400, 650) + WaitChangeSettled(kList) +
                                           "wait 1000\n" + Tap(240, 60) + "wait call talking 60000\n" + Wait("settled", kList) + Tap(240, 60) +
                                           "wait 30000\nquit\n");
  EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
  // The first row is Ada's missed call from the demo device's log.
  // The panel logs the refusal as before, on its own thread.
  EXPECT_NE(out.find("Calling +1 555 0100 failed. Error code 0xaa"), std::string::npos) << out;
  ExpectInOrder(out, {"[host] top bar: Battery 100%", "[host] top bar: Calling +1 555 0100  Battery 100%",
                      "[host] top bar: Call failed +1 555 0100: line busy  Battery 100%",
                      "[host] top bar: Call ended Ada Example  Battery 100%", "[host] top bar: Battery 100%",
                      "[host] quit"});
  // Answered after three seconds, before the second tap.
  ExpectInOrder(out, {"[host] top bar: Calling +1 555 0100", "[host] top bar: Talking +1 555 0100  Battery 100%",
                      "[host] top bar: Call failed +1 555 0100: line busy", "[host] top bar: Call ended"});
}
