/*
 * Plays one file by sending jobs to the MxpAXPlayer it was given, and remembers position and
 * volume so that playback can be picked up again. m_pushed tells whether the file has been handed
 * to the player: the first Play does so, and when another component takes the audio, OnEvent saves
 * the values and clears the flag, so the next Play hands the file over again. Initialize has to
 * come first, since playback calls without a player give E_NOINTERFACE.
 */
#include "Source/Media/MxpAXItem.h"

#include "Source/Media/IStream.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpLog.h"

namespace {
constexpr uint32_t kConcurrenceRegistrationArgument = 0;
constexpr uint32_t kResumeRegistrationArgument = 1024;
}  // namespace

MxpAXItem::MxpAXItem(IMxpMediaNotifyCallback* callback) : m_callback(callback) {}

MxpAXItem::~MxpAXItem() {
  AXJob job;
  job.type = AXJob_ReleaseItem;
  // The player is told to release the item but is not deleted here. An item that was never
  // initialized logs E_NOINTERFACE.
  const HRESULT hr = m_player != nullptr ? m_player->PostJob(&job) : E_NOINTERFACE;
  if (FAILED(hr)) MXP_LOG_ERROR("Failed to release media item (0x%x)!\n", static_cast<unsigned>(hr));
  if (MxpEventWindow* events = MxpEventWindow::GetInstance()) {
    const uint32_t message = m_message.load();
    // Both callbacks have to go before the object does, or the event window would be left with a
    // pointer to a freed item.
    if (FAILED(events->RemoveMessageCallback(message, this))) {
      MXP_LOG_WARNING("failed to Unregister on ConcurrenceManager message (%u)\n", message);
    }
    if (FAILED(events->RemoveMessageCallback(WM_MXP_RESUME_PLAYBACK, this))) {
      MXP_LOG_WARNING("failed to Unregister on message WM_MXP_RESUME_PLAYBACK\n");
    }
  }
  m_player = nullptr;
  m_path.clear();
}

HRESULT MxpAXItem::Initialize(const std::wstring& path, MxpAXPlayer* player) {
  if (player == nullptr) return E_POINTER;
  m_path = path;
  m_player = player;
  m_pushed = false;
  return S_OK;
}

HRESULT MxpAXItem::Post(uint32_t type, int64_t value, int64_t* out) {
  if (m_player == nullptr) return E_NOINTERFACE;
  AXJob job;
  job.type = type;
  job.value = value;
  if (type == AXJob_PushFileToPlayer) job.path = &m_path;
  // The job lives on this stack frame, and its path points at the item's own string. The result is
  // read from job.value right after PostJob, so PostJob has to be finished with the job when it
  // returns.
  const HRESULT hr = m_player->PostJob(&job);
  if (SUCCEEDED(hr) && out != nullptr) *out = job.value;
  return hr;
}

HRESULT MxpAXItem::Play() {
  if (m_player == nullptr) return E_NOINTERFACE;
  if (m_pushed.load()) {
    const HRESULT hr = Post(AXJob_Play, 0, nullptr);
    // S_FALSE leads on to a full hand-over, as if the file had never been pushed; other results,
    // errors included, go back to the caller.
    if (hr != S_FALSE) return hr;
  }
  m_message = kMxpConcurrenceManagerMessage;
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  HRESULT hr = events != nullptr ? events->SetMessageCallback(m_message.load(), this, kConcurrenceRegistrationArgument)
                                 : E_FAIL;
  // Play goes on without the concurrence message, but a failed resume subscription ends it before
  // the file is pushed.
  if (FAILED(hr)) MXP_LOG_ERROR("RegisterMessage() failed with error 0x%x\n", static_cast<unsigned>(hr));
  hr = events != nullptr ? events->SetMessageCallback(WM_MXP_RESUME_PLAYBACK, this, kResumeRegistrationArgument)
                         : E_FAIL;
  if (FAILED(hr)) {
    MXP_LOG_ERROR("SetMessageCallback() failed with error 0x%x\n", static_cast<unsigned>(hr));
    return hr;
  }
  m_pushed = true;
  hr = Post(AXJob_PushFileToPlayer, 0, nullptr);
  if (FAILED(hr)) return hr;
  // The file goes first because a position needs an open file to seek in. After an interruption at
  // 42 s this seeks to 420000000.
  hr = Post(AXJob_SetPosition, m_savedPosition.load(), nullptr);
  if (FAILED(hr)) return hr;
  return Post(AXJob_SetVolume, m_savedVolume.load(), nullptr);
}

HRESULT MxpAXItem::Pause() { return Post(AXJob_Pause, 0, nullptr); }

HRESULT MxpAXItem::SetPosition(int64_t position) {
  // Until the file is handed to the control there is nothing to seek in:
  // the position is kept, and the next Play opens the file there.
  if (!m_pushed.load()) {
    if (m_player == nullptr) return E_NOINTERFACE;
    m_savedPosition = position;
    return S_OK;
  }
  const HRESULT hr = Post(AXJob_SetPosition, position, nullptr);
  if (SUCCEEDED(hr)) m_savedPosition = position;
  return hr;
}

HRESULT MxpAXItem::GetPosition(int64_t* position) {
  if (position == nullptr) return E_POINTER;
  if (!m_pushed.load()) {
    if (m_player == nullptr) return E_NOINTERFACE;
    *position = m_savedPosition.load();
    return S_OK;
  }
  int64_t value = 0;
  const HRESULT hr = m_player != nullptr ? m_player->ReadPublished(AXJob_GetPosition, &value) : E_NOINTERFACE;
  if (SUCCEEDED(hr)) {
    *position = value;
    m_savedPosition = value;
  }
  return hr;
}

HRESULT MxpAXItem::SetVolume(int32_t volume) {
  const HRESULT hr = Post(AXJob_SetVolume, volume, nullptr);
  if (SUCCEEDED(hr)) m_savedVolume = volume;
  return hr;
}

HRESULT MxpAXItem::GetVolume(int32_t* volume) {
  if (volume == nullptr) return E_POINTER;
  int64_t value = 0;
  const HRESULT hr = Post(AXJob_GetVolume, 0, &value);
  if (SUCCEEDED(hr)) {
    *volume = static_cast<int32_t>(value);
    m_savedVolume = static_cast<int32_t>(value);
  }
  return hr;
}

HRESULT MxpAXItem::GetDuration(int64_t* duration) {
  if (duration == nullptr) return E_POINTER;
  return m_player != nullptr ? m_player->ReadPublished(AXJob_GetDuration, duration) : E_NOINTERFACE;
}

HRESULT MxpAXItem::GetState(int32_t* state) {
  if (state == nullptr) return E_POINTER;
  int64_t value = 0;
  const HRESULT hr = m_player != nullptr ? m_player->ReadPublished(AXJob_GetState, &value) : E_NOINTERFACE;
  if (SUCCEEDED(hr)) *state = static_cast<int32_t>(value);
  return hr;
}

HRESULT MxpAXItem::RegisterMessage() {
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  if (events == nullptr) return E_FAIL;
  return events->SetMessageCallback(m_message.load(), this, kConcurrenceRegistrationArgument);
}

HRESULT MxpAXItem::ReleaseItem() {
  delete this;
  return S_OK;
}

void MxpAXItem::OnEvent(uint32_t message, uint32_t parameter) {
  IMxpMediaNotifyCallback* callback = m_callback.load();
  if (message == m_message.load()) {
    int32_t volume = 0;
    int64_t position = 0;
    // Both getters are called for their side effect: they store the player's current values in
    // m_savedVolume and m_savedPosition. This has to come before m_pushed is cleared, because
    // GetPosition then returns the old saved position without asking the player.
    GetVolume(&volume);
    GetPosition(&position);
    m_pushed = false;
    if (callback != nullptr) callback->OnMediaNotify(kMxpMediaNotifyAudioTaken, 0);
  } else if (message == WM_MXP_RESUME_PLAYBACK) {
    if (callback != nullptr) callback->OnMediaNotify(kMxpMediaNotifyResume, parameter);
  } else {
    MXP_LOG_ERROR("Unhandled event %d\n", static_cast<int>(message));
  }
}
