// The player page's answers to what happens around it: Bluetooth remote
// commands and link loss, phone calls, the playlist's track count, the
// navigation pad's keys and taps on the night display. Notices from other
// threads are queued and run on the render thread by a one-shot effect.
#include <new>
#include <utility>
#include <vector>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Music/MusicState.h"
#include "VelaPanel/Music/PlayerPage.h"

// ---- hand-over to the render thread ----

void PlayerPage::Post(Command command) {
  {
    plat::Lock lock(m_commandLock);
    if (m_released) return;
    m_commands.push_back(command);
    if (m_commandEffect != nullptr) return;
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
    if (effects != nullptr) {
      auto* callback = new (std::nothrow) MxpUIEffectCallback<PlayerPage>(this, &PlayerPage::OnCommandEffect);
      MxpUITimerEffect* effect = nullptr;
      // An interval of 0: started once at the next tick, then finished.
      if (callback != nullptr && SUCCEEDED(effects->CreateTimerEffect(callback, 0, 0, &effect)) && effect != nullptr) {
        m_commandEffect = effect;
        return;
      }
    }
    MXP_LOG_WARNING("No effect runs the player's commands: run at once\n");
  }
  // Without a UI logic there is no render thread to hand over to.
  RunCommands();
}

void PlayerPage::OnCommandEffect(int phase, MxpUIEffect* effect) {
  if (phase != IMxpUIEffectCallback::kEventStarted) return;
  {
    plat::Lock lock(m_commandLock);
    if (effect != m_commandEffect) return;
    m_commandEffect = nullptr;
  }
  RunCommands();
}

void PlayerPage::RunCommands() {
  std::vector<Command> commands;
  {
    plat::Lock lock(m_commandLock);
    commands.swap(m_commands);
  }
  for (Command command : commands) Run(command);
}

void PlayerPage::Run(Command command) {
  switch (command) {
    case Command::kPlay:
      PlayTrack();
      break;
    case Command::kPause:
      PauseTrack();
      break;
    case Command::kPrevious:
      PreviousTrack();
      break;
    case Command::kNext:
      NextTrack();
      break;
    case Command::kCallStarted:
      // Only music that plays or is about to (a track starting) is paused
      // for the call, and resumed after it.
      if (m_playWanted) {
        if (m_pauseButton != nullptr) {
          OnButton(m_pauseButton);
        } else {
          PauseTrack();
        }
        m_pausedForCall = true;
      }
      break;
    case Command::kCallEnded:
      if (m_pausedForCall) {
        if (m_playButton != nullptr) {
          OnButton(m_playButton);
        } else {
          PlayTrack();
        }
        m_pausedForCall = false;
      }
      break;
    case Command::kTrackCount:
      UpdateTrackNumber();
      break;
    case Command::kSkipUnplayable: {
      const RefPtr<AudioDataItem> unplayable = m_unplayableTrack;
      m_unplayableTrack.Release();
      if (Music() != nullptr && m_currentTrack && m_currentTrack == unplayable && m_playWanted) {
        // On in the direction of the press that led here.
        m_currentTrack = m_skipBackward ? Music()->PreviousTrack() : Music()->NextTrack();
        StartItem(true);
      }
      break;
    }
  }
}

// ---- phone, Bluetooth and the playlist (other threads) ----

void PlayerPage::OnIncomingCall() { Post(Command::kCallStarted); }

void PlayerPage::OnOutgoingCall() { OnIncomingCall(); }

void PlayerPage::OnMissedCall() { OnCallEnded(); }

void PlayerPage::OnCallEnded() { Post(Command::kCallEnded); }

void PlayerPage::OnStatusChanged(uint32_t oldStatus, uint32_t newStatus) {
  if ((oldStatus & kStatusAudioLink) != 0 && (newStatus & kStatusAudioLink) == 0) Post(Command::kPause);
}

void PlayerPage::OnBluetoothCommand(uint32_t command) {
  switch (command) {
    case kCommandPlay:
      Post(Command::kPlay);
      break;
    case kCommandStop:
    case kCommandPause:
      Post(Command::kPause);
      break;
    case kCommandBackward:
      Post(Command::kPrevious);
      break;
    case kCommandForward:
      Post(Command::kNext);
      break;
    default:
      break;
  }
}

void PlayerPage::OnContentEvent(int32_t event, void*) {
  if (event == kContentEventTrackCountChanged && GetTrackNumberLabel() != nullptr) Post(Command::kTrackCount);
}

// ---- keys and taps (render thread, while the page is entered) ----

void PlayerPage::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  if (handled == nullptr || *handled) return;
  bool* latch = nullptr;
  switch (key) {
    case kKeyCentre:
      latch = &m_centreLatch;
      break;
    case kKeyLeft:
      latch = &m_leftLatch;
      break;
    case kKeyRight:
      latch = &m_rightLatch;
      break;
    default:
      return;
  }
  if (type == MxpUIInputManager::kKeyUp) {
    *latch = false;
    return;
  }
  // A held key repeats its down: it acts once.
  if (type != MxpUIInputManager::kKeyDown || *latch) return;
  if (key == kKeyCentre) {
    if (m_playWanted) {
      PauseTrack();
    } else {
      PlayTrack();
    }
  } else if (key == kKeyLeft) {
    PreviousTrack();
  } else {
    NextTrack();
  }
  *latch = true;
  *handled = true;
}

void PlayerPage::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t, bool* handled) {
  if (handled == nullptr || *handled || point == nullptr) return;
  if (!IsNightMode() || type != MxpUIInputManager::kPointerPress || !HitTest(point)) return;
  for (MxpUIComponentButton* button : {m_playButton, m_pauseButton, m_forwardButton, m_rewindButton}) {
    if (button != nullptr && button->HitTest(point)) return;
  }
  NightModeManager* nightMode = m_services.nightMode;
  if (nightMode == nullptr && VelaApplication::HasInstance()) {
    nightMode = VelaApplication::GetInstance()->GetNightModeManager();
  }
  if (nightMode != nullptr) nightMode->ForceDayMode();
  *handled = true;
}
