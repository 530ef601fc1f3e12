// The demo's music state goes onto a device only where the panel keeps none
// of its own and the demo's music is there: the state file and the settings
// that go with it, both or neither.
#include "Host/DemoDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/Core/Paths.h"
#include "Platform/Core/SpecialFolders.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kPanelKey[] = L"\\Software\\Valmora\\DozadOdiroru\\Panels\\Valmora Kestrel Panel\\";
constexpr plat::RegistryRoot kMachine = plat::RegistryRoot::LocalMachine;

std::string Contents(const std::string& path) {
  std::string text;
  return plat::ReadWholeFile(path, &text) ? text : std::string("<none>");
}

// Reads the process-wide store, with the same marker for a value that isn't there.
std::wstring Setting(const wchar_t* name) {
  std::wstring value;
  return plat::RegistryStore::Get().GetString(kMachine, kPanelKey, name, &value) ? value : L"<none>";
}

// Each case starts from a bare device, arranges one circumstance and runs Prepare. Where the demo
// is chosen, both the state file and the settings must arrive; otherwise both must be just as they
// were.
TEST(DemoDevice, TheDemoPlaylistIsChosenOnlyOnADeviceWithTheDemoMusicAndNoMusicStateOfItsOwn) {
  testsupport::TempDir dir;
  // The demo's music with the state the build leaves for it: the file, and
  // the settings in a registry file of their own.
  const std::string demo = dir.File("demo");
  fs::create_directories(demo + "/music");
  std::ofstream(demo + "/music/first.mp3") << "tune";
  fs::create_directories(demo + "/music-state/settings");
  std::ofstream(demo + "/music-state/settings/state_cache") << "demo state";
  {
    // A separate store writes the demo's registry file, so these values don't enter the
    // process-wide store that the cases examine. It is gone before the first Prepare.
    plat::RegistryStore made;
    ASSERT_TRUE(made.AttachFile(demo + "/music-state/registry.txt"));
    made.SetString(kMachine, kPanelKey, L"CurrentTrack", L"\\Storage Card\\Music\\first.mp3");
    made.SetDword(kMachine, kPanelKey, L"CurrentTrackNumber", 0);
  }

  struct Case {
    const char* name;
    std::function<void(const std::string& data, const std::string& device)> arrange;
    bool chosen;
  } cases[] = {
      {"new device", [](const std::string&, const std::string&) {}, true},
      {"a state of its own",
       [](const std::string& data, const std::string&) {
         // This folder lies under the data folder, beside the device folder and not in it.
         fs::create_directories(data + "/settings");
         std::ofstream(data + "/settings/state_cache") << "user state";
       },
       false},
      {"a save that stopped half-way",
       [](const std::string& data, const std::string&) {
         // Only the temporary file exists, with no state_cache. That alone must count as a state
         // of the user's own, and the missing file must not be filled in from the demo.
         fs::create_directories(data + "/settings");
         std::ofstream(data + "/settings/state_cache.tmp") << "user state";
       },
       false},
      {"a current track of its own",
       [](const std::string&, const std::string&) {
         // The opposite half: a setting in the registry and no state file.
         plat::RegistryStore::Get().SetString(kMachine, kPanelKey, L"CurrentTrack", L"\\mine.mp3");
       },
       false},
      {"a device with music of its own",
       [](const std::string&, const std::string& device) { fs::create_directories(device + "/Storage Card/Music"); },
       false},
      {"the user's home",
       [](const std::string&, const std::string& device) { plat::SpecialFolders::SetUserFoldersForTesting(device, ""); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a data folder of its own, so no files carry over from the case before.
    const std::string data = dir.File(std::string("data-") + c.name);
    const std::string device = data + "/device";
    fs::create_directories(device);
    plat::Environment::SetDeviceRoot(plat::Utf8ToWide(device));
    // The registry store is shared by all cases, so the key is cleared first. It must happen
    // before arrange, or it would wipe the track that one case sets.
    plat::RegistryStore::Get().DeleteKey(kMachine, kPanelKey);
    c.arrange(data, device);
    const std::string stateBefore = Contents(data + "/settings/state_cache");
    const std::wstring trackBefore = Setting(L"CurrentTrack");
    {
      DemoDevice demoDevice;
      demoDevice.Prepare(device, data, demo, DemoDevice::GpsSource::None, "127.0.0.1:1");
    }
    if (c.chosen) {
      EXPECT_EQ(Contents(data + "/settings/state_cache"), "demo state");
      EXPECT_EQ(Setting(L"CurrentTrack"), L"\\Storage Card\\Music\\first.mp3");
      // With no place for the value, the call tells only whether the entry exists.
      EXPECT_TRUE(plat::RegistryStore::Get().GetDword(kMachine, kPanelKey, L"CurrentTrackNumber", nullptr));
    } else {
      EXPECT_EQ(Contents(data + "/settings/state_cache"), stateBefore);
      EXPECT_EQ(Setting(L"CurrentTrack"), trackBefore);
      // No case sets this number and the key was cleared, so finding it would mean that the demo's
      // settings were copied in part.
      EXPECT_FALSE(plat::RegistryStore::Get().GetDword(kMachine, kPanelKey, L"CurrentTrackNumber", nullptr));
    }
    // One case points the user's folders at the device. Left in place, that would change the
    // outcome for whatever runs next.
    plat::SpecialFolders::ResetUserFoldersForTesting();
  }
  // The store and the device root belong to the whole process, so they are put back for later
  // tests.
  plat::RegistryStore::Get().DeleteKey(kMachine, kPanelKey);
  plat::Environment::SetDeviceRoot(L"");
}

// A card the script took out ("card out") when the host ended is the
// device's card: the next start puts it back, before any demo music would
// go onto a new card in its place.
TEST(DemoDevice, ACardLeftOutByAnEarlierRunGoesBackInAtTheStart) {
  testsupport::TempDir dir;
  const std::string demo = dir.File("demo");
  fs::create_directories(demo + "/music");
  std::ofstream(demo + "/music/first.mp3") << "tune";
  const std::string data = dir.File("data");
  const std::string device = data + "/device";
  // The folder with the leading dot and ".out" stands for the card while it is out. No "Storage
  // Card" folder exists at this point.
  fs::create_directories(device + "/.Storage Card.out/Music");
  std::ofstream(device + "/.Storage Card.out/Music/mine.mp3") << "mine";
  plat::Environment::SetDeviceRoot(plat::Utf8ToWide(device));
  {
    DemoDevice demoDevice;
    demoDevice.Prepare(device, data, demo, DemoDevice::GpsSource::None, "127.0.0.1:1");
  }
  EXPECT_EQ(Contents(device + "/Storage Card/Music/mine.mp3"), "mine");
  // The demo's track must not be mixed in with the music on the returned card.
  EXPECT_FALSE(fs::exists(device + "/Storage Card/Music/first.mp3"));
  // The card has moved back and was not copied: nothing stays under the old name that a later
  // start could take for a card still out.
  EXPECT_FALSE(fs::exists(device + "/.Storage Card.out"));
  plat::Environment::SetDeviceRoot(L"");
}

}  // namespace
