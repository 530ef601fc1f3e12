// The player page on the headless shell (fake clock, the built images and
// stretch templates) with a music state over a folder of generated MP3
// tracks, played through the UI logic's media manager on the fake audio
// sink, a power control without its thread, a night-mode manager and the
// simulated optical joystick. The test's thread is the render thread: Frame
// runs the UI logic's update (input, effects, the page's per-frame hook,
// media events) and draws.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Devices/DeviceIo.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Media/MediaSourceRegistry.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlayerPage.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"
#include "VelaPanel/Music/TimeSlider.h"
#include "VelaSettings/VelaSettings.h"
#include "framework/playback/PlaybackSupport.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace playertest {

constexpr int64_t kSecond = PlayerPage::kTimeUnitsPerSecond;

// A page that only takes part in the page switches.
class OtherPage : public Page {
 public:
  explicit OtherPage(MxpUIEngine* engine) : Page(engine) {}
  void Activate(PageParameters&) override { SetInputActive(true); }
  void Deactivate() override { SetInputActive(false); }
};

// The navigation page's stand-in: another overlay page, so that switching
// between it and the player fades the display's content as the tab does.
class OtherOverlayPage : public OverlayPage {
 public:
  explicit OtherOverlayPage(MxpUIEngine* engine) : OverlayPage(engine) {
    SetAlignment(kAlignLeft | kAlignTop);
    SetSize(MxpIntToFixed(480), MxpIntToFixed(584));
  }
  void Activate(PageParameters&) override {
    PrepareTransition(ShellPageManager()->GetPreviousPage(), this);
    EnterWithTransition();
  }
  void Deactivate() override {
    PrepareTransition(this, ShellPageManager()->GetCurrentPage());
    LeaveWithTransition();
  }
  int GetTransitionType(std::wstring, std::wstring toId) override {
    return toId == GetPageName() ? kSlideInFromRight : kSlideOutLeft;
  }
};

class PlayerPageFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    if (!plat::MediaRuntime::Initialize() || !plat::MediaRuntime::IsElementAvailable("playbin")) {
      GTEST_SKIP() << "the media framework or its playbin is missing";
    }
    const std::string mp3 = playbacktest::Mp3Unavailable();
    if (!mp3.empty()) GTEST_SKIP() << mp3;
    plat::MediaRuntime::SetAudioSinkName("fakesink");
    plat::MediaSourceRegistry::RegisterFileSource(plat::RegistryStore::Get(),
                                                  plat::MediaSourceRegistry::DefaultExtensions());
    ScreenLayout::SelectForScreen();
    const bool qvga = ScreenLayout::Get().IsQvga();
    ASSERT_EQ(logic->GetTextureStretchManager()->AddDataFromResources(qvga ? L"\\QVGA" : L"\\WVGA", qvga), S_OK);
    VelaSettings::Release();
    PlaylistItemRegistry::Clear();
    m_oldRoot = plat::Environment::DeviceRoot();
    m_oldData = plat::Environment::DataFolder();
    std::filesystem::create_directories(m_dir.Path() + "/device/Music");
    std::filesystem::create_directories(m_dir.Path() + "/data");
    plat::Environment::SetDeviceRoot(Device(m_dir.Path() + "/device"));
    plat::Environment::SetDataFolder(Device(m_dir.Path() + "/data"));
    joystick = std::make_shared<plat::SimulatedJoystick>();
    plat::DeviceIo::Register(VelaApplication::kJoystickDevice, joystick);
    music = std::make_unique<MusicState>(m_jobs.Get());
    power = new MxpPowerControl();
    nightMode = std::make_unique<NightModeManager>(nullptr, m_jobs.Get());
    engine = logic->GetUIEngine();
    pages = logic->getPageManager();
    m_ready = true;
  }

  void TearDown() override {
    if (m_ready) {
      // The scene (and the page with it) goes with the UI logic.
      MxpUILogic::ResetForTests();
      nightMode.reset();
      music.reset();
      power.Release();
      plat::DeviceIo::Unregister(VelaApplication::kJoystickDevice);
      VelaApplication::SetOpticalJoystickDisabled(false);
      plat::Environment::SetDeviceRoot(m_oldRoot);
      plat::Environment::SetDataFolder(m_oldData);
      PlaylistItemRegistry::Clear();
      VelaSettings::Release();
      plat::MediaRuntime::SetAudioSinkName(std::string());
    }
    ShellFixture::TearDown();
  }

  static std::wstring Device(const std::string& path) {
    std::wstring wide = plat::Utf8ToWide(path);
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    return wide;
  }

  // MP3 tracks of these lengths (seconds) in the music folder, named a.mp3,
  // b.mp3 ..., made the current playlist.
  void MakePlaylist(std::initializer_list<double> seconds) {
    char name = 'a';
    for (double length : seconds) {
      ASSERT_TRUE(playbacktest::WriteMp3(m_dir.Path() + "/device/Music/" + name + ".mp3", length));
      ++name;
    }
    RefPtr<PlaylistDataItem> folder(
        new PlaylistDataItem(L"Drive", Device(m_dir.Path() + "/device/Music/"), PlaylistDataItem::kKindFolder));
    ASSERT_EQ(music->SetPlaylist(folder), S_OK);
    // The track list is built by the music state's background job.
    m_jobs->RunUntilIdle();
  }

  // Builds the page (as the page loader does) with the test's services; a
  // navigation page stands beside it.
  void MakePage() {
    PlayerPage::Services services;
    services.musicState = music.get();
    services.powerControl = power.Get();
    services.nightMode = nightMode.get();
    page = new PlayerPage(engine, services);
    ASSERT_TRUE(VelaApplication::SetUpPage(page, L"player", nullptr, false, nullptr));
    nightMode->AddListener(page);
    ASSERT_TRUE(VelaApplication::SetUpPage(new OtherOverlayPage(engine), L"navigation", nullptr, false, nullptr));
  }

  // Enters the page and lets its slide finish.
  void Enter(const PageParameters& parameters = {}) {
    ASSERT_TRUE(pages->SelectPage(L"player", parameters));
    Run(300);
  }

  // Frames (each after 20 ms of effect time) for `ms`; the background jobs
  // (the music state's track lists) run between them, as the worker would.
  void Run(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 20) {
      clock.Advance(20);
      m_jobs->RunUntilIdle();
      Frame();
    }
  }

  // Frames until the condition holds (real time, bounded).
  bool FramesUntil(const std::function<bool()>& condition, int limitMs = 60000) {
    return testsupport::WaitUntil(
        [&] {
          clock.Advance(20);
          m_jobs->RunUntilIdle();
          Frame();
          return condition();
        },
        limitMs);
  }

  int32_t State() {
    IMxpMediaItem* item = page->GetMediaItem();
    int32_t state = -1;
    return item != nullptr && item->GetState(&state) == S_OK ? state : -1;
  }
  int64_t Position() {
    int64_t position = -1;
    IMxpMediaItem* item = page->GetMediaItem();
    return item != nullptr && SUCCEEDED(item->GetPosition(&position)) ? position : -1;
  }
  std::wstring TrackName() {
    RefPtr<AudioDataItem> track = page->GetCurrentTrack();
    return track ? track->GetTitle() : L"<none>";
  }
  static std::wstring Text(UIComponentText* label) { return label != nullptr ? label->GetText() : L"<none>"; }
  static bool Shown(MxpUINode* node) { return node != nullptr && node->HasFlag(MxpUINode::kFlagVisible); }
  bool Playing() { return State() == kMxpMediaRunning && Shown(page->GetPauseButton()) && !Shown(page->GetPlayButton()); }

  // A window pixel inside a left-top aligned node, `inset` from its corner.
  static MxpPoint Inside(MxpUINode* node, int inset = 10) {
    MxpPoint origin;
    node->HitTest(&origin);  // brings the world matrix up to date
    const MxpFixed* world = node->GetWorldMatrix();
    MxpPoint point;
    point.x = MxpFixedToInt(world[12]) + node->GetEngine()->GetViewWidth() / 2 + inset;
    point.y = MxpFixedToInt(world[13]) + node->GetEngine()->GetViewHeight() / 2 + inset;
    return point;
  }
  void Press(const MxpPoint& at) {
    logic->GetInputManager()->OnLButtonDown(at.x, at.y);
    Frame();
  }
  void Lift(const MxpPoint& at) {
    logic->GetInputManager()->OnLButtonUp(at.x, at.y);
    Frame();
  }
  void Tap(MxpUINode* node) {
    const MxpPoint at = Inside(node);
    Press(at);
    clock.Advance(100);
    Lift(at);
  }

  plat::FakeClock& Clock() { return clock; }

  std::shared_ptr<plat::SimulatedJoystick> joystick;
  std::unique_ptr<MusicState> music;
  RefPtr<MxpPowerControl> power;
  std::unique_ptr<NightModeManager> nightMode;
  MxpUIEngine* engine = nullptr;
  UIPageManager* pages = nullptr;
  PlayerPage* page = nullptr;

  testsupport::TempDir m_dir;
  RefPtr<BackgroundMgr> m_jobs{new BackgroundMgr(0, false)};

 private:
  bool m_ready = false;
  std::wstring m_oldRoot;
  std::wstring m_oldData;
};

}  // namespace playertest
