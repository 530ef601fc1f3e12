// The page "player", the music tab: it plays the music state's current track
// through the media manager and shows the track's artist and title, the
// playlist's name and the track number (cross-fading between the two pairs
// every five seconds), the elapsed and total time with the position bar,
// the shuffle switch with its lamps, the playlist button, the volume bar and
// the transport buttons: play and pause, previous and next, and fast
// forward and rewind by holding the forward or rewind button for more than
// half a second.
//
// From outside it answers Bluetooth remote commands (play, pause, previous,
// next) and the loss of the A2DP link (pause), pauses for a phone call and
// resumes when the call ends, takes the navigation pad's centre, left and
// right keys, turns a tap on a free area of the night display into day
// mode, follows the playlist's track count, and switches the optical
// joystick off while it is shown. Playback goes on while the page is not
// shown; while music plays the page keeps the device from idling.
//
// Threads: construction on the page loader's thread; everything else on the
// render thread. Bluetooth and phone-call notices, the playlist's track-count
// event and the media item's own "audio taken" notice arrive on other
// threads: they are only queued there, and a one-shot effect runs them on
// the render thread at its next effect tick, whether or not the page is
// shown. The page lock guards the media item, the seek state and the
// per-frame work; the command lock guards the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Bluetooth/IBluetoothListener.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Media/IMxpMediaItem.h"
#include "Source/Media/IMxpMediaNotifyCallback.h"
#include "Source/Power/IMxpPowerControlCallback.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Music/AudioDataItem.h"
#include "VelaPanel/Music/IContentEventListener.h"
#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/TimeSliderListener.h"
#include "VelaPanel/Music/VolumeSliderListener.h"
#include "VelaPanel/Phone/IPhoneCallListener.h"
#include "VelaPanel/Shell/OverlayPage.h"

class BluetoothManager;
class MusicState;
class MxpMediaManager;
class MxpPowerControl;
class MxpUIComponentButton;
class MxpUIComponentImage;
class MxpUIEffect;
class MxpUIInputManager;
class NightModeManager;
class TimeSlider;
class UIComponentText;
class VolumeSlider;

class PlayerPage : public OverlayPage,
                   public IMxpUIComponentButtonListener,
                   public IMxpMediaNotifyCallback,
                   public TimeSliderListener,
                   public VolumeSliderListener,
                   public IPhoneCallListener,
                   public IBluetoothListener,
                   public IMxpPowerControlCallback,
                   public IContentEventListener {
 public:
  // Display modes: which pair the display shows.
  static constexpr int32_t kModeArtist = 0;    // artist and title
  static constexpr int32_t kModePlaylist = 1;  // playlist name and track number
  static constexpr uint32_t kDisplayModeMs = 5000;
  static constexpr int32_t kDisplayFadeMs = 500;

  // Seeking: a hold longer than kSeekDelayMs seeks, one step every
  // kSeekStepMs, kSeekStep of track per step plus as much again for each
  // kSeekStepsPerSpeedUp steps taken (at most kMaxSpeedUps times); a forward
  // seek stops kSeekEndMargin before the end.
  static constexpr int32_t kSeekForward = 0;
  static constexpr int32_t kSeekRewind = 1;
  static constexpr uint32_t kSeekDelayMs = 500;
  static constexpr int32_t kSeekStepMs = 20;
  static constexpr int64_t kSeekStep = 1500000;
  static constexpr int32_t kSeekStepsPerSpeedUp = 50;
  static constexpr int32_t kMaxSpeedUps = 4;
  static constexpr int64_t kSeekEndMargin = 3000000;

  // Media times are counts of 100 ns.
  static constexpr int64_t kTimeUnitsPerSecond = 10000000;
  // While a track plays, the pass that shows its next second comes this
  // long after it.
  static constexpr uint32_t kTimePassLateMs = 20;
  // "Previous" later than this many whole seconds into a track restarts it.
  static constexpr uint64_t kRestartAfterSeconds = 5;
  // Volume level L goes to the media item as L * kVolumeStep + kVolumeFloor.
  static constexpr int32_t kVolumeStep = 714;
  static constexpr int32_t kVolumeFloor = -10000;

  static constexpr int32_t kWidgetLayer = 3;

  // Logical keys of the navigation pad.
  static constexpr uint32_t kKeyCentre = 0;
  static constexpr uint32_t kKeyLeft = 3;
  static constexpr uint32_t kKeyRight = 4;

  // Bluetooth remote commands the page acts on.
  static constexpr uint32_t kCommandPlay = 3;
  static constexpr uint32_t kCommandStop = 4;
  static constexpr uint32_t kCommandPause = 5;
  static constexpr uint32_t kCommandBackward = 8;
  static constexpr uint32_t kCommandForward = 9;
  // The Bluetooth status bit whose loss pauses playback (the A2DP link).
  static constexpr uint32_t kStatusAudioLink = 0x2;

  // What the page works with. The application's constructor takes them from
  // the application; a null night-mode manager is looked up there when a tap
  // needs it.
  struct Services {
    MusicState* musicState = nullptr;
    MxpPowerControl* powerControl = nullptr;
    BluetoothManager* bluetooth = nullptr;
    NightModeManager* nightMode = nullptr;
  };

  // Positions (pixels) of one orientation.
  struct Point {
    int32_t x;
    int32_t y;
  };
  struct Box {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
  };
  struct Placement {
    Point artistIcon;  // and the playlist icon
    Point trackIcon;
    Point nightArtistIcon;
    Point nightTrackIcon;
    Point artistLabel;  // and the playlist label
    Point titleLabel;   // and the track-number label
    Point nightArtistLabel;
    Point nightTitleLabel;
    Point elapsedLabel;
    Point totalLabel;  // its right edge
    Box timeSlider;
    Point volumeSlider;
    Point shuffleButton;
    Point playlistButton;
    Point shuffleLamps;
    Box rewindButton;
    Box playButton;  // and the pause button
    Box forwardButton;
  };
  // The layout of one screen set.
  struct Layout {
    Placement portrait;
    Placement landscape;
    Point nightShift;  // of the transport buttons in landscape
    Point backgrounds[OverlayPage::kBackgroundCount];
    Point lampPressOffset;
    int32_t labelWidth;  // day and night labels
    int32_t labelHeight;
    int32_t labelFont;
    int32_t timeLabelWidth;
    int32_t timeLabelHeight;
    int32_t timeFont;
  };
  static const Layout kWvgaLayout;
  static const Layout kQvgaLayout;

  explicit PlayerPage(MxpUIEngine* engine);
  PlayerPage(MxpUIEngine* engine, const Services& services);

  // "00:00" style: minutes and seconds, with the hours (modulo 24) in front
  // when there are any. A negative time reads as 0.
  static std::wstring FormatTime(int64_t time);

  // IUIPage: enter, leave and the per-frame hook.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  void Update() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;

  // Playback. StartItem shows the current track: 1, or 0 when there is none
  // or its media item could not be made.
  int32_t StartItem(bool start);
  void PlayTrack();
  void PauseTrack();
  void NextTrack();
  void PreviousTrack();
  // 1 when the seek started (kind kSeekForward or kSeekRewind).
  int32_t StartSeek(int32_t kind);
  // Ends a seek at the position bar's position; 0 when the item could not
  // be moved there.
  int32_t SeekTo();

  // Buttons.
  void OnButton(MxpUIComponent* button);
  void OnButtonClicked(MxpUIComponent* button) override { OnButton(button); }
  void OnButtonDown(MxpUIComponent* button) override;
  void OnButtonUp(MxpUIComponent* button) override;
  void OnButtonEnter(MxpUIComponent* button) override;
  void OnButtonLeave(MxpUIComponent* button) override;

  // The media item's notices.
  void OnMediaNotify(uint32_t code, uint32_t parameter) override;
  // The sliders.
  void OnTimeSliderChanged(TimeSlider* slider, int64_t position) override;
  void OnVolumeChanged(VolumeSlider* slider, int32_t level) override;

  // Outside events (any thread).
  void OnMissedCall() override;
  void OnIncomingCall() override;
  void OnOutgoingCall() override;
  void OnCallEnded() override;
  void OnStatusChanged(uint32_t oldStatus, uint32_t newStatus) override;
  void OnBluetoothCommand(uint32_t command) override;
  void OnDefaultDevicesChanged(uint32_t) override {}
  void OnContentEvent(int32_t event, void* data) override;
  bool KeepAwake() override { return m_keepAwake.load(); }
  bool OnPowerStateChanged() override { return true; }
  bool OnWakeUp() override { return true; }

  // Input while the page is entered.
  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;

  // Node and display.
  void Release() override;
  void OnOrientationChanged(bool landscape) override;
  void OnShowTransitionStep(int phase, MxpUIEffect* effect) override;
  void OnHideTransitionStep(int phase, MxpUIEffect* effect) override;
  // The night display (when the overlay's night flag is set) or the day one.
  void RefreshDisplayBackground() override;
  void SetDisplayMode(int32_t mode);

  // Inspection.
  IMxpMediaItem* GetMediaItem() const { return m_mediaItem; }
  RefPtr<AudioDataItem> GetCurrentTrack() const { return m_currentTrack; }
  bool GetShuffle() const { return m_shuffle; }
  bool IsSeeking() const { return m_seeking; }
  bool IsKeepAwakeRegistered() const { return m_keepAwakeRegistered; }
  bool IsPausedForCall() const { return m_pausedForCall; }
  int32_t GetDisplayMode() const { return m_displayMode; }
  bool IsDisplayModeFading() const { return m_displayModeEffect != nullptr; }
  const Layout& GetLayout() const { return *m_layout; }
  MxpUIComponentButton* GetPlayButton() const { return m_playButton; }
  MxpUIComponentButton* GetPauseButton() const { return m_pauseButton; }
  MxpUIComponentButton* GetRewindButton() const { return m_rewindButton; }
  MxpUIComponentButton* GetForwardButton() const { return m_forwardButton; }
  MxpUIComponentButton* GetShuffleButton() const { return m_shuffleButton; }
  MxpUIComponentButton* GetPlaylistButton() const { return m_playlistButton; }
  MxpUIComponentImage* GetShuffleLampOn() const { return m_lampOn; }
  MxpUIComponentImage* GetShuffleLampOff() const { return m_lampOff; }
  MxpUIComponentImage* GetArtistIcon() const { return m_artistIcon; }
  MxpUIComponentImage* GetTrackIcon() const { return m_trackIcon; }
  MxpUIComponentImage* GetPlaylistIcon() const { return m_playlistIcon; }
  MxpUIComponentImage* GetNightArtistIcon() const { return m_nightArtistIcon; }
  MxpUIComponentImage* GetNightTrackIcon() const { return m_nightTrackIcon; }
  UIComponentText* GetArtistLabel() const { return m_artistLabel; }
  UIComponentText* GetTitleLabel() const { return m_titleLabel; }
  UIComponentText* GetPlaylistLabel() const { return m_playlistLabel; }
  UIComponentText* GetTrackNumberLabel() const { return m_trackNumberLabel; }
  UIComponentText* GetNightArtistLabel() const { return m_nightArtistLabel; }
  UIComponentText* GetNightTitleLabel() const { return m_nightTitleLabel; }
  UIComponentText* GetElapsedLabel() const { return m_elapsedLabel; }
  UIComponentText* GetTotalLabel() const { return m_totalLabel; }
  TimeSlider* GetTimeSlider() const { return m_timeSlider; }
  VolumeSlider* GetVolumeSlider() const { return m_volumeSlider; }

 protected:
  ~PlayerPage() override;

 private:
  // Work handed from other threads to the render thread.
  enum class Command { kPlay, kPause, kPrevious, kNext, kCallStarted, kCallEnded, kTrackCount, kSkipUnplayable };

  void Construct();
  MusicState* Music() const { return m_services.musicState; }
  MxpMediaManager* MediaManager();

  // Widgets (PlayerPageLayout.cpp).
  bool InitializeDisplay();
  bool InitializeMediumButtons();
  bool InitializeLargeButtons();
  bool InitializeIndicator();
  bool InitializeVolumeSlider();
  MxpUIComponentImage* CreateImage(const wchar_t* name, uint32_t alignment, bool onDisplay);
  UIComponentText* CreateLabel(int32_t width, int32_t height, uint32_t alignment, int32_t font, uint32_t colour,
                               bool shadow);
  MxpUIComponentButton* CreateMediumButton(const wchar_t* icon);
  MxpUIComponentButton* CreateTransportButton(const wchar_t* frame, const wchar_t* pressed, const Box& portrait,
                                              const Box& landscape, const wchar_t* icon);
  void PlaceWidgets(bool landscape);
  void LayoutTransportButtons();
  void PlaceShuffleLamps();
  void UpdateShuffleLamps();
  void UpdateIconSet();
  void OnDisplayModeEffect(int phase, MxpUIEffect* effect);
  // The alpha of the artist group and of the playlist group.
  void SetGroupAlpha(MxpFixed artist, MxpFixed playlist);
  void HideGroupOfMode();

  // Texts.
  void ResetTrackTexts();
  void UpdateTimeTexts();
  // Asks the frame loop for the pass at which the playing time shows a change.
  void RequestTimePass();
  void UpdateTrackNumber();
  void SetLabel(UIComponentText* label, const std::wstring& text);
  static void SetShown(MxpUINode* node, bool shown);
  void ShowPlayButton(bool play);

  // Playback helpers.
  // The item reports that it runs. Only a check after the fact: an item
  // reports its new state some time after it was asked for it.
  bool IsRunning();
  // The music state's current track becomes the page's (the first entry,
  // or a remote command before it).
  void TakeStateTrack();
  // Tells the current item to play (a track that cannot be played is
  // skipped); PlayTrack is the press, which also sets the skip's direction.
  void PlayItem();
  // The current track cannot be played: logged; while playback is wanted
  // the track after it in the direction of the last press is tried at the
  // next effect tick, until every track of the playlist has failed in a row.
  void SkipUnplayable(HRESULT error);
  // The track's length from its metadata (100 ns units), 0 when unknown.
  int64_t MetaDataDuration() const;
  void RegisterKeepAwake();
  void WithdrawKeepAwake();
  void ListenToPlaylist();
  void StopListeningToPlaylist();
  void TakeNewPlaylist(bool start);
  void OnSeekStep(int phase, MxpUIEffect* effect);
  void StopSeekEffect();
  void SwitchJoystick(bool on, bool logFailure);

  // Other threads' work.
  void Post(Command command);
  void OnCommandEffect(int phase, MxpUIEffect* effect);
  void RunCommands();
  void Run(Command command);

  const Layout* m_layout = &kWvgaLayout;
  Services m_services;
  RefPtr<MxpPowerControl> m_powerControl;
  MxpUIInputManager* m_input = nullptr;

  plat::CriticalSection m_pageLock;
  IMxpMediaItem* m_mediaItem = nullptr;
  RefPtr<AudioDataItem> m_currentTrack;
  RefPtr<PlaylistDataItem> m_listenedPlaylist;
  bool m_shuffle = false;
  uint32_t m_pressTime = 0;       // forward or rewind pressed, handled at: a seek counts from here
  uint32_t m_pressTouchTime = 0;  // the press made at: a tap is judged by the touch's own length
  MxpUIEffect* m_seekEffect = nullptr;
  int32_t m_seekKind = kSeekForward;
  bool m_seeking = false;
  int32_t m_seekSteps = 0;
  int32_t m_displayMode = kModePlaylist;
  uint32_t m_displayModeTime = 0;
  MxpUIEffect* m_displayModeEffect = nullptr;
  bool m_keepAwakeRegistered = false;
  std::atomic<bool> m_keepAwake{false};
  bool m_pausedForCall = false;
  // What the user asked last: music to play (Play, or a new playlist) or
  // not (Pause, a call). Every command is judged by it, not by the item's
  // state, which lags behind by the time a track takes to start.
  bool m_playWanted = false;
  // The current item was told to play and not to pause since.
  bool m_askedToPlay = false;
  // The last press went back (previous): a skip of an unplayable track
  // goes the same way.
  bool m_skipBackward = false;
  // Tracks skipped in a row as unplayable, and the one a skip was asked for
  // (a skip that finds another track current does nothing).
  int32_t m_unplayableRun = 0;
  RefPtr<AudioDataItem> m_unplayableTrack;
  // The media item's Play failed (and the failure was dealt with); cleared
  // by a Play that succeeds and by a new item.
  bool m_playFailed = false;
  bool m_centreLatch = false;
  bool m_leftLatch = false;
  bool m_rightLatch = false;
  bool m_initialised = false;
  bool m_constructed = false;
  bool m_pressCancelled = false;
  bool m_lampsPressed = false;
  bool m_applicationServices = false;
  bool m_landscape = false;

  plat::CriticalSection m_commandLock;
  std::vector<Command> m_commands;
  MxpUIEffect* m_commandEffect = nullptr;
  bool m_released = false;

  // Widgets: the display's (on the overlay's display node) ...
  MxpUIComponentImage* m_artistIcon = nullptr;
  MxpUIComponentImage* m_trackIcon = nullptr;
  MxpUIComponentImage* m_playlistIcon = nullptr;
  MxpUIComponentImage* m_nightArtistIcon = nullptr;
  MxpUIComponentImage* m_nightTrackIcon = nullptr;
  UIComponentText* m_artistLabel = nullptr;
  UIComponentText* m_titleLabel = nullptr;
  UIComponentText* m_playlistLabel = nullptr;
  UIComponentText* m_trackNumberLabel = nullptr;
  UIComponentText* m_nightArtistLabel = nullptr;
  UIComponentText* m_nightTitleLabel = nullptr;
  UIComponentText* m_elapsedLabel = nullptr;
  UIComponentText* m_totalLabel = nullptr;
  TimeSlider* m_timeSlider = nullptr;
  // ... and the page's own.
  VolumeSlider* m_volumeSlider = nullptr;
  MxpUIComponentButton* m_shuffleButton = nullptr;
  MxpUIComponentButton* m_playlistButton = nullptr;
  MxpUIComponentImage* m_lampOn = nullptr;
  MxpUIComponentImage* m_lampOff = nullptr;
  MxpUIComponentButton* m_rewindButton = nullptr;
  MxpUIComponentButton* m_playButton = nullptr;
  MxpUIComponentButton* m_pauseButton = nullptr;
  MxpUIComponentButton* m_forwardButton = nullptr;
};
