// The player page's life and playback: construction, entering and leaving,
// the per-frame pass, starting tracks, play and pause, previous and next,
// seeking, volume and the time texts.
#include "VelaPanel/Music/PlayerPage.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "MxpKeyBlock.h"
#include "Platform/Core/Clock.h"
#include "Source/Bluetooth/BluetoothManager.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Media/MxpMediaManager.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Power/MxpPowerControl.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/TimeSlider.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Music/VolumeSlider.h"
#include "VelaPanel/Phone/PhoneStateMonitor.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaSettings/VelaSettings.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {

constexpr const wchar_t* kPageId = L"player";
constexpr const wchar_t* kPlaylistPageId = L"player-playlist";
constexpr const wchar_t* kNewPlaylistKey = L"new-playlist";

uint32_t Now() { return plat::Clock::Get().TickCount(); }

PlayerPage::Services ApplicationServices() {
  PlayerPage::Services services;
  if (!VelaApplication::HasInstance()) return services;
  VelaApplication* app = VelaApplication::GetInstance();
  VelaContentMgr* content = app->GetContentManager();
  services.musicState = content != nullptr ? content->GetMusicState() : nullptr;
  services.powerControl = app->GetPowerControl();
  services.bluetooth = app->GetBluetoothManager();
  return services;
}

}  // namespace

PlayerPage::PlayerPage(MxpUIEngine* engine) : PlayerPage(engine, ApplicationServices()) {
  m_applicationServices = true;
}

PlayerPage::PlayerPage(MxpUIEngine* engine, const Services& services) : OverlayPage(engine), m_services(services) {
  Construct();
}

void PlayerPage::Construct() {
  if (m_screenSet.IsQvga()) m_layout = &kQvgaLayout;
  PlaceHiddenInTabArea();
  m_shuffle = VelaSettings::GetInstance()->GetShuffle();
  if (MxpUILogic* logic = MxpUILogic::getInstance()) m_input = logic->GetInputManager();

  if (!InitializeDisplay()) {
    MXP_LOG_ERROR("Failed to initialize display for player page\n");
    return;
  }
  if (!InitializeMediumButtons()) {
    MXP_LOG_ERROR("Failed to initialize medium buttons for player page\n");
    return;
  }
  if (!InitializeLargeButtons()) {
    MXP_LOG_ERROR("Failed to initialize large buttons for player page\n");
    return;
  }
  if (!InitializeIndicator()) {
    MXP_LOG_ERROR("Failed to initialize indicator for player page\n");
    return;
  }
  if (!InitializeVolumeSlider()) {
    MXP_LOG_ERROR("Failed to initialize volume slider for player page\n");
    return;
  }

  ResetTrackTexts();
  // The page is built off the render thread and not shown yet: the first mode
  // shows at once. A fade would be stepped on the render thread while this
  // thread still stores it.
  if (!IsNightMode()) SetGroupAlpha(0, kMxpFixedOne);
  m_displayModeTime = Now();
  PhoneStateMonitor::GetInstance()->AddListener(this);
  if (m_services.bluetooth != nullptr) m_services.bluetooth->AddListener(this);
  m_powerControl = m_services.powerControl;
  for (int i = 0; i < kBackgroundCount; ++i) {
    const Point& at = m_layout->backgrounds[i];
    SetDisplayBackgroundPosition(i, MxpIntToFixed(at.x), MxpIntToFixed(at.y));
  }
  m_constructed = true;
  RefreshDisplayBackground();
  OnOrientationChanged(m_engine != nullptr && m_engine->IsLandscape());
}

PlayerPage::~PlayerPage() {
  if (m_constructed) {
    if (PhoneStateMonitor::HasInstance()) PhoneStateMonitor::GetInstance()->RemoveListener(this);
    // The application's Bluetooth manager goes before the pages at shutdown:
    // only one that is still there hears of the page's end.
    BluetoothManager* bluetooth = m_services.bluetooth;
    if (bluetooth != nullptr && m_applicationServices &&
        (!VelaApplication::HasInstance() || VelaApplication::GetInstance()->GetBluetoothManager() != bluetooth)) {
      bluetooth = nullptr;
    }
    if (bluetooth != nullptr) bluetooth->RemoveListener(this);
  }
  WithdrawKeepAwake();
  m_powerControl.Release();
  m_currentTrack.Release();
}

MxpMediaManager* PlayerPage::MediaManager() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetMediaManager() : nullptr;
}

std::wstring PlayerPage::FormatTime(int64_t time) {
  if (time < 0) time = 0;
  const int64_t seconds = time / kTimeUnitsPerSecond;
  const int hours = static_cast<int>((seconds / 3600) % 24);
  const int minutes = static_cast<int>((seconds / 60) % 60);
  const int rest = static_cast<int>(seconds % 60);
  wchar_t text[32];
  if (hours != 0) {
    std::swprintf(text, 32, L"%d:%02d:%02d", hours, minutes, rest);
  } else {
    std::swprintf(text, 32, L"%02d:%02d", minutes, rest);
  }
  return text;
}

// ---- entering and leaving ----

int PlayerPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  if (toId != kPageId) {
    if (toId == L"settings") return kFadeOut;
    if (toId == L"navigation") return kSlideOutRight;
    return kSlideOutLeft;
  }
  if (fromId == L"settings") return kFadeIn;
  if (fromId == L"navigation" || fromId == L"drive-log-list" || fromId == L"drive-log") return kSlideInFromRight;
  return kSlideInFromLeft;
}

void PlayerPage::Activate(PageParameters& parameters) {
  SwitchJoystick(false, true);
  if (!m_initialised) {
    m_initialised = true;
    if (Music() != nullptr) TakeNewPlaylist(false);
  } else {
    // Every entry listens to the playlist's track count (every leave stops).
    ListenToPlaylist();
  }

  UIPageManager* pages = ShellPageManager();
  std::wstring previous;
  if (pages != nullptr) pages->GetPreviousPageName(&previous);
  const int kind = GetTransitionType(previous, kPageId);
  SetInputActive(true);
  if (!IsFadeKind(kind)) {
    StartSlideTransition(kind);
    PrepareTransition(pages != nullptr ? pages->GetPreviousPage() : nullptr, this);
    if (parameters.find(kNewPlaylistKey) != parameters.end() && Music() != nullptr) TakeNewPlaylist(true);
    if (m_volumeSlider != nullptr) m_volumeSlider->SetLevel(VelaSettings::GetInstance()->GetCurrentVolume());
  }
  m_displayModeTime = Now();
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer);
}

void PlayerPage::Deactivate() {
  StopListeningToPlaylist();
  SwitchJoystick(true, true);
  // A hold that the page no longer sees end: the seek ends where it is.
  if (m_seeking) SeekTo();
  m_centreLatch = m_leftLatch = m_rightLatch = false;

  UIPageManager* pages = ShellPageManager();
  std::wstring current;
  if (pages != nullptr) pages->GetCurrentPageName(&current);
  const int kind = GetTransitionType(kPageId, current);
  if (!IsFadeKind(kind)) StartSlideTransition(kind);
  SetInputActive(false);
  PrepareTransition(this, pages != nullptr ? pages->GetCurrentPage() : nullptr);
  if (m_input != nullptr) m_input->RemoveListener(this);
}

void PlayerPage::TakeNewPlaylist(bool start) {
  TakeStateTrack();
  ListenToPlaylist();
  StartItem(start);
}

void PlayerPage::TakeStateTrack() {
  m_unplayableRun = 0;
  Music()->SetShuffle(m_shuffle);
  UpdateShuffleLamps();
  m_currentTrack = Music()->GetCurrentTrack();
}

void PlayerPage::ListenToPlaylist() {
  if (Music() == nullptr) return;
  RefPtr<PlaylistDataItem> playlist = Music()->GetPlaylist();
  if (playlist == m_listenedPlaylist) return;
  StopListeningToPlaylist();
  if (playlist) playlist->AddListener(this);
  m_listenedPlaylist = playlist;
}

void PlayerPage::StopListeningToPlaylist() {
  if (m_listenedPlaylist) m_listenedPlaylist->RemoveListener(this);
  m_listenedPlaylist.Release();
}

void PlayerPage::SwitchJoystick(bool on, bool logFailure) {
  VelaApplication::SetOpticalJoystickDisabled(!on);
  const int32_t block[2] = {0, on ? 0 : -1};
  const HRESULT hr =
      MxpKeyBlock::SendDriverIoctl(VelaApplication::kJoystickDevice, VelaApplication::kJoystickControl, block);
  if (FAILED(hr) && logFailure) {
    if (on) {
      MXP_LOG_ERROR("Could not Enable optical joystick. Error 0x%x\n", static_cast<unsigned>(hr));
    } else {
      MXP_LOG_ERROR("Could not Disable optical joystick. Error 0x%x\n", static_cast<unsigned>(hr));
    }
  }
}

void PlayerPage::Release() {
  if (DeferRelease()) return;
  {
    plat::Lock lock(m_commandLock);
    m_released = true;
    m_commands.clear();
    if (m_commandEffect != nullptr) m_commandEffect->Stop();
    m_commandEffect = nullptr;
  }
  {
    plat::Lock lock(m_pageLock);
    SwitchJoystick(true, false);
    if (m_mediaItem != nullptr) {
      MxpMediaManager* media = MediaManager();
      if (media != nullptr) media->ReleaseItem(&m_mediaItem);
      m_mediaItem = nullptr;
    }
    StopSeekEffect();
    if (m_displayModeEffect != nullptr) m_displayModeEffect->Stop();
    m_displayModeEffect = nullptr;
  }
  StopListeningToPlaylist();
  if (m_input != nullptr) m_input->RemoveListener(this);
  OverlayPage::Release();
}

// ---- per frame ----

void PlayerPage::Update() {
  plat::Lock lock(m_pageLock);
  // While a hold seeks, the bar is the seek's: the item, which may still be
  // pausing, does not move it back.
  if (m_mediaItem != nullptr && !m_seeking) {
    int32_t state = kMxpMediaStopped;
    // A state still on its way (an item that starts or pauses) shows
    // nothing new: the times come once it runs.
    if (m_mediaItem->GetState(&state) == S_OK) {
      if (state == kMxpMediaRunning) {
        m_unplayableRun = 0;
        UpdateTimeTexts();
        RequestTimePass();
      } else if (state == kMxpMediaPaused && m_timeSlider != nullptr) {
        SetLabel(m_elapsedLabel, FormatTime(m_timeSlider->GetPosition()));
      }
    }
  }

  const uint32_t now = Now();
  if (!m_seeking && now - m_pressTime > kSeekDelayMs) {
    if (m_forwardButton != nullptr && m_forwardButton->GetState() == MxpUIComponentButton::kStateDown) {
      StartSeek(kSeekForward);
    } else if (m_rewindButton != nullptr && m_rewindButton->GetState() == MxpUIComponentButton::kStateDown) {
      StartSeek(kSeekRewind);
    }
  }

  // A cross-fade that still runs is let finish: on a panel whose frames come
  // more than half a second apart, its steps are a frame each, and cutting
  // it off every 5 s would leave both pairs half shown for good. A paused
  // one (held by a page transition) does not hold the change up.
  const bool fading = m_displayModeEffect != nullptr && !m_displayModeEffect->IsPaused();
  if (!fading && now - m_displayModeTime > kDisplayModeMs) {
    if (m_displayMode == kModeArtist || m_displayMode == kModePlaylist) {
      SetDisplayMode(m_displayMode == kModeArtist ? kModePlaylist : kModeArtist);
    }
    m_displayModeTime = now;
  }
  // The next change between artist and playlist.
  if (!fading && (m_displayMode == kModeArtist || m_displayMode == kModePlaylist)) {
    MxpFrameScheduler::RequestPassWithin(kDisplayModeMs + 1 - (now - m_displayModeTime));
  }
}

void PlayerPage::RequestTimePass() {
  if (m_timeSlider == nullptr) return;
  // The pass that shows the next second of the elapsed time; the bar moves
  // on in the same frame. (A pass for each pixel of the bar would draw a
  // frame for each: nearly three a second more for a three-minute track.)
  // A few milliseconds after the second, so that the pass finds it come
  // (the position moves on the media's clock, the pass is timed on the
  // frame loop's): a pass just before it would draw the bar alone.
  const int64_t position = m_timeSlider->GetPosition();
  const int64_t until = kTimeUnitsPerSecond - position % kTimeUnitsPerSecond;
  MxpFrameScheduler::RequestPassWithin(static_cast<uint32_t>(until / (kTimeUnitsPerSecond / 1000) + kTimePassLateMs));
}

// ---- playback ----

int32_t PlayerPage::StartItem(bool start) {
  plat::Lock lock(m_pageLock);
  // The media manager is made on the first track, not before.
  MxpMediaManager* media = m_mediaItem != nullptr || m_currentTrack ? MediaManager() : nullptr;
  if (!m_currentTrack) {
    // Nothing to play: what played before (a playlist that lost its track)
    // stops with it.
    if (m_mediaItem != nullptr && media != nullptr) media->ReleaseItem(&m_mediaItem);
    m_mediaItem = nullptr;
    m_askedToPlay = false;
    m_playWanted = false;
    ShowPlayButton(true);
    WithdrawKeepAwake();
    ResetTrackTexts();
    SetLabel(m_playlistLabel, Music() != nullptr ? Music()->GetPlaylistName() : std::wstring());
    return 0;
  }

  if (m_mediaItem != nullptr && media != nullptr) media->ReleaseItem(&m_mediaItem);
  m_mediaItem = nullptr;
  m_askedToPlay = false;
  m_playFailed = false;

  bool created = true;
  HRESULT hr = S_OK;
  if (MxpParserUtils::IsAudioMediaClass(m_currentTrack->GetMediaClass())) {
    hr = media != nullptr ? media->CreateItem(this, m_currentTrack->GetPath(), &m_mediaItem) : E_FAIL;
    if (FAILED(hr)) {
      m_mediaItem = nullptr;
      created = false;
      MXP_LOG_ERROR("CreateItem() failed with error 0x%x\n", static_cast<unsigned>(hr));
    }
  } else {
    start = false;
  }

  m_playWanted = start;
  if (start && created) {
    PlayItem();
  } else {
    ShowPlayButton(true);
    WithdrawKeepAwake();
  }
  // The new item's times at once, not the previous track's until the new
  // one runs; a length the item does not know yet is the metadata's.
  AudioDataItem::EnsureMetaData(m_currentTrack);
  UpdateTimeTexts();

  if (m_volumeSlider != nullptr) m_volumeSlider->SetLevel(VelaSettings::GetInstance()->GetCurrentVolume());

  const std::wstring title = m_currentTrack->GetTitle();
  const std::wstring artist = m_currentTrack->GetArtist();
  SetLabel(m_titleLabel, title);
  SetLabel(m_nightTitleLabel, title);
  SetLabel(m_artistLabel, artist);
  SetLabel(m_nightArtistLabel, artist);
  if (Music() != nullptr) SetLabel(m_playlistLabel, Music()->GetPlaylistName());
  UpdateTrackNumber();
  // A track that cannot be played is still the one shown, not the one
  // before it with its times frozen; music that was to play goes on with
  // the next track.
  if (start && !created) SkipUnplayable(hr);
  return created ? 1 : 0;
}

bool PlayerPage::IsRunning() {
  int32_t state = kMxpMediaStopped;
  return m_mediaItem != nullptr && SUCCEEDED(m_mediaItem->GetState(&state)) && state == kMxpMediaRunning;
}

// Play and pause act on what the page asked of the item before, not on the
// item's state: an item reports that it runs (or is paused) only some
// 50-100 ms after it was told to, so a pause right after a play would find
// it not yet running.
void PlayerPage::PlayTrack() {
  // A skip this press leads to goes forward.
  m_skipBackward = false;
  if (!m_initialised && Music() != nullptr) {
    // Play before the page was ever shown (the car kit's remote): the music
    // state's track plays, as the first entry would have shown it.
    m_initialised = true;
    TakeStateTrack();
    StartItem(true);
    return;
  }
  PlayItem();
}

void PlayerPage::PlayItem() {
  if (m_mediaItem == nullptr || m_playFailed) {
    // A track whose item could not be made, stopped with an error or
    // failed to start: it is opened afresh, since what failed may have
    // come back (a storage card put in again). Not again from here: a new
    // item is asked to play with m_playFailed clear, and one that cannot be
    // made is skipped.
    if (m_currentTrack && MxpParserUtils::IsAudioMediaClass(m_currentTrack->GetMediaClass())) {
      // A skip still queued for this track is this press's to decide.
      m_unplayableTrack.Release();
      StartItem(true);
    }
    return;
  }
  m_playWanted = true;
  if (!m_askedToPlay) {
    const HRESULT hr = m_mediaItem->Play();
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Couldn't start track\n");
      // The error the item reports for it next is this failure again.
      m_playFailed = true;
      SkipUnplayable(hr);
      return;
    }
    m_askedToPlay = true;
    m_playFailed = false;
    MXP_LOG_INFO("Playing %ls\n", m_currentTrack ? m_currentTrack->GetPath().c_str() : L"");
  }
  ShowPlayButton(false);
  RegisterKeepAwake();
}

void PlayerPage::PauseTrack() {
  m_playWanted = false;
  // A skip of an unplayable track still to run is called off: the track
  // stays shown, paused.
  m_unplayableTrack.Release();
  if (m_mediaItem != nullptr && (m_askedToPlay || IsRunning())) {
    // A media graph refuses to pause what is paused already.
    if (FAILED(m_mediaItem->Pause()) && IsRunning()) {
      MXP_LOG_ERROR("Couldn't pause track\n");
      m_playWanted = true;
      return;
    }
    m_askedToPlay = false;
  }
  ShowPlayButton(true);
  WithdrawKeepAwake();
}

void PlayerPage::NextTrack() {
  if (Music() == nullptr) return;
  // A press starts a new round of unplayable tracks; a skip still to run
  // has nothing left to do.
  m_skipBackward = false;
  m_unplayableRun = 0;
  m_unplayableTrack.Release();
  m_currentTrack = Music()->NextTrack();
  StartItem(m_playWanted);
}

void PlayerPage::PreviousTrack() {
  int64_t position = 0;
  if (m_mediaItem != nullptr && SUCCEEDED(m_mediaItem->GetPosition(&position)) &&
      static_cast<uint64_t>(position / kTimeUnitsPerSecond) > kRestartAfterSeconds) {
    m_mediaItem->SetPosition(0);
    // A paused track shows where it stands now.
    UpdateTimeTexts();
    return;
  }
  if (Music() == nullptr) return;
  m_skipBackward = true;
  m_unplayableRun = 0;
  m_unplayableTrack.Release();
  m_currentTrack = Music()->PreviousTrack();
  StartItem(m_playWanted);
}

void PlayerPage::SkipUnplayable(HRESULT error) {
  const std::wstring path = m_currentTrack ? m_currentTrack->GetPath() : std::wstring();
  m_askedToPlay = false;
  ShowPlayButton(true);
  WithdrawKeepAwake();
  if (!m_playWanted) {
    // Paused meanwhile: the track stays shown, and Play tries on from it.
    MXP_LOG_ERROR("Track %ls cannot be played (0x%x)\n", path.c_str(), static_cast<unsigned>(error));
    return;
  }
  const int32_t tracks = Music() != nullptr ? Music()->GetTrackCount() : 0;
  if (++m_unplayableRun >= tracks) {
    MXP_LOG_ERROR("Track %ls cannot be played (0x%x); no track of the playlist can be played\n", path.c_str(),
                  static_cast<unsigned>(error));
    m_unplayableRun = 0;
    m_unplayableTrack.Release();
    m_playWanted = false;
    return;
  }
  MXP_LOG_ERROR("Track %ls cannot be played (0x%x); the %s track is played\n", path.c_str(),
                static_cast<unsigned>(error), m_skipBackward ? "previous" : "next");
  m_unplayableTrack = m_currentTrack;
  Post(Command::kSkipUnplayable);
}

int64_t PlayerPage::MetaDataDuration() const {
  if (!m_currentTrack) return 0;
  return static_cast<int64_t>(m_currentTrack->GetMetaDataNumbers().duration) * kTimeUnitsPerSecond;
}

void PlayerPage::RegisterKeepAwake() {
  if (m_keepAwakeRegistered) return;
  m_keepAwake = true;
  if (m_powerControl) m_powerControl->RegisterCallback(false, this);
  m_keepAwakeRegistered = true;
}

void PlayerPage::WithdrawKeepAwake() {
  if (!m_keepAwakeRegistered) return;
  m_keepAwake = false;
  if (m_powerControl) m_powerControl->UnregisterCallback(this);
  m_keepAwakeRegistered = false;
}

void PlayerPage::OnMediaNotify(uint32_t code, uint32_t parameter) {
  switch (code) {
    case kMxpMediaNotifyEnded:
      // From the media manager's per-frame poll, on the render thread.
      MXP_LOG_INFO("End of media %ls\n", m_currentTrack ? m_currentTrack->GetPath().c_str() : L"");
      m_unplayableRun = 0;
      m_skipBackward = false;
      if (Music() == nullptr) return;
      m_currentTrack = Music()->NextTrack();
      // Music that played goes on with the next track, unless the user
      // paused it as it ended.
      StartItem(m_playWanted);
      break;
    case kMxpMediaNotifyError:
      // The item stopped for good (delivered like the end): the next track
      // plays. The error of a Play that failed was dealt with when it
      // failed.
      if (m_playFailed) {
        MXP_LOG_INFO("Error 0x%x of the track that could not start\n", static_cast<unsigned>(parameter));
        break;
      }
      MXP_LOG_ERROR("Playback stopped with error 0x%x\n", static_cast<unsigned>(parameter));
      {
        // An item that stopped for good is given back, as one that could
        // not be made: the track stays shown, without times, and a Play
        // goes on from it. (A media graph may find out only after it was
        // made, while the track is shown paused.)
        plat::Lock lock(m_pageLock);
        MxpMediaManager* media = m_mediaItem != nullptr ? MediaManager() : nullptr;
        if (media != nullptr) media->ReleaseItem(&m_mediaItem);
        m_mediaItem = nullptr;
        UpdateTimeTexts();
      }
      SkipUnplayable(static_cast<HRESULT>(parameter));
      break;
    case kMxpMediaNotifyAudioTaken:
      // From the item's window messages, on the event window's thread.
      Post(Command::kPause);
      break;
    default:
      break;
  }
}

void PlayerPage::OnVolumeChanged(VolumeSlider*, int32_t level) {
  {
    plat::Lock lock(m_pageLock);
    if (m_mediaItem != nullptr) m_mediaItem->SetVolume(level * kVolumeStep + kVolumeFloor);
  }
  VelaSettings::GetInstance()->SetCurrentVolume(level);
}

void PlayerPage::OnTimeSliderChanged(TimeSlider*, int64_t position) {
  plat::Lock lock(m_pageLock);
  if (m_mediaItem != nullptr) m_mediaItem->SetPosition(position);
}

// ---- buttons and seeking ----

void PlayerPage::OnButton(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_playButton) {
    PlayTrack();
  } else if (button == m_pauseButton) {
    PauseTrack();
  } else if (button == m_shuffleButton) {
    m_shuffle = !m_shuffle;
    VelaSettings::GetInstance()->SetShuffle(m_shuffle);
    if (Music() != nullptr) Music()->SetShuffle(m_shuffle);
    UpdateShuffleLamps();
  } else if (button == m_playlistButton) {
    if (UIPageManager* pages = ShellPageManager()) pages->SelectPageByName(kPlaylistPageId);
  }
}

void PlayerPage::OnButtonDown(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_forwardButton || button == m_rewindButton) {
    m_pressTime = Now();
    m_pressTouchTime = static_cast<MxpUIComponentButton*>(button)->GetHoldChangeTime();
    m_pressCancelled = false;
  } else if (button == m_shuffleButton) {
    m_lampsPressed = true;
    PlaceShuffleLamps();
  }
}

void PlayerPage::OnButtonUp(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_forwardButton || button == m_rewindButton) {
    if (m_seeking) {
      SeekTo();
    } else if (!m_pressCancelled &&
               static_cast<MxpUIComponentButton*>(button)->GetHoldChangeTime() - m_pressTouchTime <= kSeekDelayMs) {
      // By the touch's own times: under load the press and the release may
      // be handled in frames more than the delay apart.
      if (button == m_forwardButton) {
        NextTrack();
      } else {
        PreviousTrack();
      }
    }
  } else if (button == m_shuffleButton) {
    m_lampsPressed = false;
    PlaceShuffleLamps();
  }
}

void PlayerPage::OnButtonEnter(MxpUIComponent* button) {
  if (button == m_shuffleButton && button != nullptr) {
    m_lampsPressed = true;
    PlaceShuffleLamps();
  }
}

void PlayerPage::OnButtonLeave(MxpUIComponent* button) {
  if (button == nullptr) return;
  if (button == m_forwardButton || button == m_rewindButton) {
    // The touch slid off: it is no tap any more, and a seek ends here.
    m_pressCancelled = true;
    if (m_seeking) SeekTo();
  } else if (button == m_shuffleButton) {
    m_lampsPressed = false;
    PlaceShuffleLamps();
  }
}

int32_t PlayerPage::StartSeek(int32_t kind) {
  plat::Lock lock(m_pageLock);
  if (kind != kSeekForward && kind != kSeekRewind) {
    MXP_LOG_ERROR("Unknown seek type\n");
    return 0;
  }
  m_seeking = true;
  m_seekSteps = 0;
  // Without an item there is nothing to move; the hold ends the "seek".
  if (m_mediaItem == nullptr) return 0;
  // The item pauses while the bar moves; whether it plays on after the
  // seek is what the user asked last (SeekTo).
  if (m_askedToPlay || IsRunning()) {
    const HRESULT hr = m_mediaItem->Pause();
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Pause() failed with error 0x%x\n", static_cast<unsigned>(hr));
      return 0;
    }
    m_askedToPlay = false;
  }
  StopSeekEffect();
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<PlayerPage>(this, &PlayerPage::OnSeekStep);
  MxpUITimerEffect* effect = nullptr;
  m_seekKind = kind;
  if (effects == nullptr || callback == nullptr ||
      FAILED(effects->CreateTimerEffect(callback, kSeekStepMs, 0, &effect)) || effect == nullptr) {
    if (effects == nullptr) delete callback;
    MXP_LOG_ERROR("Failed to add seeking effect\n");
    return 0;
  }
  m_seekEffect = effect;
  return 1;
}

void PlayerPage::OnSeekStep(int phase, MxpUIEffect* effect) {
  plat::Lock lock(m_pageLock);
  if (effect == nullptr || effect != m_seekEffect || phase == IMxpUIEffectCallback::kEventFinished) return;
  if (m_timeSlider == nullptr) return;
  const int64_t position = m_timeSlider->GetPosition();
  const int64_t step = kSeekStep + std::min(m_seekSteps / kSeekStepsPerSpeedUp, kMaxSpeedUps) * kSeekStep;
  ++m_seekSteps;
  int64_t next;
  if (m_seekKind == kSeekForward) {
    // Never closer to the end than the margin: a seek released at the very
    // end would end the track and start the next one, and a step that only
    // went back when past the end would swing the bar to and fro there.
    next = std::min(position + step, std::max<int64_t>(m_timeSlider->GetDuration() - kSeekEndMargin, 0));
  } else {
    next = std::max<int64_t>(position - step, 0);
  }
  SetLabel(m_elapsedLabel, FormatTime(next));
  m_timeSlider->SetPosition(next);
}

void PlayerPage::StopSeekEffect() {
  if (m_seekEffect == nullptr) return;
  m_seekEffect->Stop();
  m_seekEffect = nullptr;
}

int32_t PlayerPage::SeekTo() {
  plat::Lock lock(m_pageLock);
  StopSeekEffect();
  int32_t result = 1;
  if (m_mediaItem != nullptr) {
    const int64_t position = m_timeSlider != nullptr ? m_timeSlider->GetPosition() : 0;
    const HRESULT hr = m_mediaItem->SetPosition(position);
    if (FAILED(hr)) {
      MXP_LOG_ERROR("SetPosition() failed with error 0x%x\n", static_cast<unsigned>(hr));
      result = 0;
    }
    if (m_playWanted && !m_askedToPlay && SUCCEEDED(m_mediaItem->Play())) m_askedToPlay = true;
  }
  m_seeking = false;
  m_seekSteps = 0;
  return result;
}

// ---- texts ----

void PlayerPage::SetLabel(UIComponentText* label, const std::wstring& text) {
  if (label != nullptr) label->SetText(text, false);
}

void PlayerPage::SetShown(MxpUINode* node, bool shown) {
  if (node == nullptr) return;
  if (shown) {
    node->SetFlags(kFlagVisible, false);
  } else {
    node->ClearFlags(kFlagVisible, false);
  }
}

void PlayerPage::ShowPlayButton(bool play) {
  SetShown(m_playButton, play);
  SetShown(m_pauseButton, !play);
}

void PlayerPage::ResetTrackTexts() {
  if (m_timeSlider != nullptr) {
    m_timeSlider->SetPosition(0);
    m_timeSlider->SetDuration(0);
  }
  SetLabel(m_elapsedLabel, FormatTime(0));
  SetLabel(m_totalLabel, FormatTime(0));
  for (UIComponentText* label : {m_artistLabel, m_titleLabel, m_playlistLabel, m_trackNumberLabel, m_nightArtistLabel,
                                 m_nightTitleLabel}) {
    SetLabel(label, L"-");
  }
}

void PlayerPage::UpdateTimeTexts() {
  int64_t duration = 0;
  int64_t position = 0;
  if (m_mediaItem != nullptr) {
    if (FAILED(m_mediaItem->GetDuration(&duration))) duration = 0;
    if (FAILED(m_mediaItem->GetPosition(&position))) position = 0;
    // Until the item knows the length (a file not opened yet), the
    // metadata's stands for it: shown, and the bar can be moved.
    if (duration <= 0) duration = MetaDataDuration();
  }
  if (m_timeSlider != nullptr) {
    m_timeSlider->SetDuration(duration);
    m_timeSlider->SetPosition(position);
  }
  SetLabel(m_totalLabel, FormatTime(duration));
  SetLabel(m_elapsedLabel, FormatTime(position));
}

void PlayerPage::UpdateTrackNumber() {
  if (m_trackNumberLabel == nullptr || Music() == nullptr) return;
  wchar_t text[32];
  std::swprintf(text, 32, L"%02d/%02d", Music()->GetCurrentTrackNumber(), Music()->GetTrackCount());
  SetLabel(m_trackNumberLabel, text);
}
