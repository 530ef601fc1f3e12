// What the owner of a media item (the player page) hears of it.
#pragma once

#include <cstdint>

// Notification codes.
enum MxpMediaNotifyCode : uint32_t {
  // The media ended; delivered by MxpMediaManager::ProcessEvents on the
  // UI/render thread. Parameter 0.
  kMxpMediaNotifyEnded = 0,
  // The media stopped on an error it cannot be played past; delivered like
  // kMxpMediaNotifyEnded. Parameter: the error's result code.
  kMxpMediaNotifyError = 1,
  // The item of this callback was replaced by a new item (sent by
  // MxpMediaManager::CreateItem to the previous callback). Parameter 0.
  kMxpMediaNotifyReplaced = 3,
  // Another component took the audio: the owner pauses. Sent by the item on
  // the event window's thread. Parameter 0 or the message's parameter.
  kMxpMediaNotifyAudioTaken = 4,
  // WM_MXP_RESUME_PLAYBACK arrived; sent by the item on the event window's
  // thread. Parameter: the message's parameter.
  kMxpMediaNotifyResume = 5,
};

class IMxpMediaNotifyCallback {
 public:
  virtual void OnMediaNotify(uint32_t code, uint32_t parameter) = 0;

 protected:
  ~IMxpMediaNotifyCallback() = default;
};
