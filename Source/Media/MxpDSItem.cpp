/*
 * Plays one media source through a media graph of its own and places its picture on the screen.
 * Initialize registers the item with the event window, builds and renders the graph and has graph
 * events posted to that window; playback calls then go straight to the graph. The picture size may
 * become known only later, so several calls try TakeVideoSize again until it succeeds. A failed
 * Initialize and the destructor both go through Teardown, after which calls that need the graph
 * return a failure.
 */
#include "Source/Media/MxpDSItem.h"

#include "Platform/Media/MediaRuntime.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Media/IStream.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// Third argument the event window is given with each message (not used).
constexpr uint32_t kConcurrenceRegistrationArgument = 0;
constexpr uint32_t kResumeRegistrationArgument = 1024;
// Side of the centred square used by video size mode 2.
constexpr int32_t kSquareVideoSize = 375;
}  // namespace

MxpDSItem::MxpDSItem(IMxpMediaNotifyCallback* callback) : m_callback(callback) {}

// The item leaves the event window's callbacks before its graph and callback are taken down. A
// failed removal is logged and does not stop the teardown.
MxpDSItem::~MxpDSItem() {
  if (MxpEventWindow* events = MxpEventWindow::GetInstance()) {
    if (FAILED(events->RemoveMessageCallback(m_message, this))) {
      MXP_LOG_WARNING("failed to Unregister on ConcurrenceManager message (%u)\n", m_message);
    }
    if (FAILED(events->RemoveMessageCallback(WM_MXP_RESUME_PLAYBACK, this))) {
      MXP_LOG_WARNING("failed to Unregister on message WM_MXP_RESUME_PLAYBACK\n");
    }
  }
  MXP_LOG_INFO("Before Stopping Filter Graph\n");
  Teardown();
  MXP_LOG_INFO("After Stopping Filter Graph\n");
}

// Takes ownership of the source. Failed message registrations are only logged, since hr is
// overwritten by the graph's creation; a failure to create, fill or render the graph, or to set
// its notify window, fails the item.
HRESULT MxpDSItem::Initialize(const std::wstring& path, std::unique_ptr<plat::MediaFileSource> source) {
  m_message = kMxpConcurrenceManagerMessage;
  m_path = path;

  MxpEventWindow* events = MxpEventWindow::GetInstance();
  HRESULT hr = events != nullptr ? events->SetMessageCallback(m_message, this, kConcurrenceRegistrationArgument) : E_FAIL;
  if (FAILED(hr)) MXP_LOG_ERROR("RegisterMessage() failed with error 0x%x\n", static_cast<unsigned>(hr));
  hr = events != nullptr ? events->SetMessageCallback(WM_MXP_RESUME_PLAYBACK, this, kResumeRegistrationArgument)
                         : E_FAIL;
  if (FAILED(hr)) MXP_LOG_ERROR("RegisterMessage() failed with error 0x%x\n", static_cast<unsigned>(hr));

  m_graph = plat::MediaGraph::Create(&hr);
  if (m_graph != nullptr) hr = m_graph->AddSource(std::move(source));
  if (SUCCEEDED(hr)) {
    // The graph connects what the source holds; a source nothing can be
    // connected to leaves nothing to play, so the item fails.
    hr = m_graph->Render();
    if (FAILED(hr)) MXP_LOG_ERROR("Failed to render pin (0x%X)\n", static_cast<unsigned>(hr));
  }
  if (SUCCEEDED(hr)) {
    const plat::WindowHandle window = events != nullptr ? events->GetWindow() : nullptr;
    // The item's own address travels with the graph's event messages, which is why Teardown
    // withdraws the notification before it drops the graph.
    hr = m_graph->SetNotifyWindow(window, kMxpMediaEventMessage, reinterpret_cast<plat::LPARAM>(this));
  }
  // Still holds the source when no graph could be created; it is freed here in that case.
  source.reset();
  if (FAILED(hr)) {
    Teardown();
    return hr;
  }

  // The video window belongs to the event window.
  if (events != nullptr && events->GetWindow() != nullptr) m_graph->SetVideoOwner(events->GetWindow());
  TakeVideoSize();
  return S_OK;
}

// Does its work once: after the first size the graph reports, later calls return at once. Until
// then a failure is silent and the next call asks again.
void MxpDSItem::TakeVideoSize() {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  if (m_hasVideo || m_graph == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  if (FAILED(m_graph->GetVideoSize(&width, &height))) return;
  m_videoWidth = width;
  m_videoHeight = height;
  // Must be set before SetVideoSize, which calls TakeVideoSize again; with the flag still false
  // the two would call each other without end. That nested call is also why m_videoLock is
  // recursive.
  m_hasVideo = true;
  const HRESULT placed = SetVideoSize(0);
  if (FAILED(placed)) MXP_LOG_ERROR("SetVideoSize returned error 0x%x\n", static_cast<unsigned>(placed));
}

bool MxpDSItem::HasVideo() {
  // Held over both the attempt and the read, so the answer matches the size just taken;
  // TakeVideoSize locks the same mutex again.
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  TakeVideoSize();
  return m_hasVideo;
}

int32_t MxpDSItem::VideoWidth() {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  TakeVideoSize();
  return m_videoWidth;
}

int32_t MxpDSItem::VideoHeight() {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  TakeVideoSize();
  return m_videoHeight;
}

// Can run twice, after a failed Initialize and again in the destructor; the second run finds no
// graph and only clears the callback again.
void MxpDSItem::Teardown() {
  if (m_graph != nullptr) {
    m_graph->SetNotifyWindow(nullptr, kMxpMediaEventMessage, 0);
    // The graph stops and frees its pipeline on the media worker.
    m_graph.reset();
  }
  m_callback = nullptr;
}

// Refused only when already paused, so a stopped graph may be paused. An unreadable state gives
// E_FAIL, a wrong one E_NOINTERFACE.
HRESULT MxpDSItem::Pause() {
  if (m_graph == nullptr) return E_NOINTERFACE;
  TakeVideoSize();
  int32_t state = kMxpMediaStopped;
  if (FAILED(m_graph->GetState(0, &state))) return E_FAIL;
  if (state == kMxpMediaPaused) {
    MXP_LOG_ERROR("Wrong State, can not Pause\n");
    return E_NOINTERFACE;
  }
  return m_graph->Pause();
}

// The counterpart of Pause: a paused or stopped graph is run, a running one is refused with
// E_NOINTERFACE.
HRESULT MxpDSItem::Play() {
  if (m_graph == nullptr) return E_NOINTERFACE;
  TakeVideoSize();
  int32_t state = kMxpMediaStopped;
  if (FAILED(m_graph->GetState(0, &state))) return E_FAIL;
  if (state == kMxpMediaRunning) {
    MXP_LOG_ERROR("Trying to play when in wrong state\n");
    return E_NOINTERFACE;
  }
  return m_graph->Run();
}

HRESULT MxpDSItem::SetPosition(int64_t position) {
  if (m_graph == nullptr) return E_FAIL;
  return m_graph->SetPosition(position);
}

HRESULT MxpDSItem::GetPosition(int64_t* position) {
  if (m_graph == nullptr) return E_FAIL;
  if (position == nullptr) return E_POINTER;
  // A failed read is logged and reported as position 0 with S_OK, so callers cannot tell it from
  // the start of the media. GetDuration treats its failure the same way.
  const HRESULT hr = m_graph->GetCurrentPosition(position);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("GetCurrentPosition returned error 0x%x\n", static_cast<unsigned>(hr));
    *position = 0;
  }
  return S_OK;
}

HRESULT MxpDSItem::SetVolume(int32_t volume) {
  if (m_graph == nullptr) return E_FAIL;
  return m_graph->SetVolume(volume);
}

HRESULT MxpDSItem::GetVolume(int32_t* volume) {
  if (m_graph == nullptr) return E_FAIL;
  return m_graph->GetVolume(volume);
}

HRESULT MxpDSItem::GetDuration(int64_t* duration) {
  if (m_graph == nullptr) return E_FAIL;
  if (duration == nullptr) return E_POINTER;
  const HRESULT hr = m_graph->GetDuration(duration);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("GetDuration() failed with error 0x%x\n", static_cast<unsigned>(hr));
    *duration = 0;
  }
  return S_OK;
}

HRESULT MxpDSItem::SetVideoSize(int32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  // If this call is the one that learns the size, the picture is first placed with mode 0 and then
  // with the requested mode.
  TakeVideoSize();
  const int32_t screenWidth = plat::ScreenMetrics::Width();
  const int32_t screenHeight = plat::ScreenMetrics::Height();
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  switch (mode) {
    case 0:
      width = screenWidth;
      height = screenHeight;
      break;
    case 1:
      // Centres the picture at its own size: 640 by 480 on a 1920 by 1080 screen gives left 640
      // and top 300. A picture wider than the screen gets a negative left, so 2560 gives -320 and
      // both sides are cut equally.
      left = (screenWidth - m_videoWidth) / 2;
      top = (screenHeight - m_videoHeight) / 2;
      width = m_videoWidth;
      height = m_videoHeight;
      break;
    case 2:
      // On a 1920 by 1080 screen this gives left 772 and top 352, the halves being rounded down.
      left = (screenWidth - kSquareVideoSize) / 2;
      top = (screenHeight - kSquareVideoSize) / 2;
      width = kSquareVideoSize;
      height = kSquareVideoSize;
      break;
    default:
      return E_FAIL;
  }
  if (m_graph == nullptr) return E_FAIL;
  const HRESULT hr = m_graph->SetVideoPlacement(left, top, width, height);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("m_pVideoWindow->SetWindowPosition returned error (0x%X)\n", static_cast<unsigned>(hr));
  }
  return hr;
}

HRESULT MxpDSItem::GetState(int32_t* state) {
  if (m_graph == nullptr) return E_NOINTERFACE;
  const HRESULT hr = m_graph->GetState(0, state);
  // Callers that keep asking for the state thereby also pick up a late picture size; the result
  // returned is still that of the state read.
  TakeVideoSize();
  return hr;
}

HRESULT MxpDSItem::RegisterMessage() {
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  if (events == nullptr) return E_FAIL;
  return events->SetMessageCallback(m_message, this, kConcurrenceRegistrationArgument);
}

// The item deletes itself, so it must have been made with new and the caller's pointer is invalid
// on return.
HRESULT MxpDSItem::ReleaseItem() {
  delete this;
  return S_OK;
}

void MxpDSItem::OnEvent(uint32_t message, uint32_t parameter) {
  // Read once into a local, so the null test and the call use the same pointer even if Teardown
  // clears m_callback in between.
  IMxpMediaNotifyCallback* callback = m_callback.load();
  if (message == m_message) {
    if (callback != nullptr) callback->OnMediaNotify(kMxpMediaNotifyAudioTaken, parameter);
  } else if (message == WM_MXP_RESUME_PLAYBACK) {
    if (callback != nullptr) callback->OnMediaNotify(kMxpMediaNotifyResume, parameter);
  } else {
    MXP_LOG_ERROR("Unhandled event %d\n", static_cast<int>(message));
  }
}
