/*
 * Keeps one current media item, chooses how it is played from the path's extension, and reports
 * its end or error to the owner's callback. CreateInstance maps extensions to source classes from
 * the registry, registers for the media message and starts the player; CreateItem then replaces
 * the current item and loads the new one through LoadItem. OnEvent only sets a pending flag and
 * wakes the frame scheduler; ProcessEvents later takes the flag and asks the graph or the player
 * what happened. The current item and the callback change under m_lock, and Release ends by
 * deleting the manager.
 */
#include "Source/Media/MxpMediaManager.h"

#include <new>
#include <string>
#include <vector>

#include "Platform/Core/CharClass.h"
#include "Platform/Media/MediaGraph.h"
#include "Platform/Media/MediaRuntime.h"
#include "Platform/Media/MediaWorker.h"
#include "Platform/Media/MediaSourceRegistry.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Media/MxpAXItem.h"
#include "Source/Media/MxpAXPlayer.h"
#include "Source/Media/MxpDSItem.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpLog.h"

namespace {

// CreateInstance swaps this back to S_OK as it reads it, so one value set by FailNextCreate fails
// one creation.
std::atomic<HRESULT> g_failNextCreate{S_OK};

// Third argument the event window is given with the media message (not used).
constexpr uint32_t kMediaRegistrationArgument = 32768;
// Longest key name and value text the registry reader takes.
constexpr size_t kMaxRegistryText = 260;
// Each left extension is given the source class registered for the right one.
const std::wstring kExtensionAliases[][2] = {{L".m4b", L".m4a"}};

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`.
bool ReadHex(const std::wstring& text, size_t pos, size_t digits, uint64_t* value) {
  if (pos + digits > text.size()) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[pos + i]);
    if (digit < 0) return false;
    // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 0x1F. The caller's
    // value is written only after all digits proved valid.
    result = (result << 4) | static_cast<uint64_t>(digit);
  }
  *value = result;
  return true;
}

// Parses a class id written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool ParseClassId(const std::wstring& text, GUID* id) {
  if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
      text[19] != L'-' || text[24] != L'-') {
    return false;
  }
  uint64_t data1 = 0;
  uint64_t data2 = 0;
  uint64_t data3 = 0;
  if (!ReadHex(text, 1, 8, &data1) || !ReadHex(text, 10, 4, &data2) || !ReadHex(text, 15, 4, &data3)) return false;
  GUID parsed{};
  parsed.Data1 = static_cast<uint32_t>(data1);
  parsed.Data2 = static_cast<uint16_t>(data2);
  parsed.Data3 = static_cast<uint16_t>(data3);
  // Where each two-digit byte starts in the text; the step from 22 to 25 passes the dash at 24.
  // These bytes are stored in the order they are written.
  const size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    uint64_t byte = 0;
    if (!ReadHex(text, bytePositions[i], 2, &byte)) return false;
    parsed.Data4[i] = static_cast<uint8_t>(byte);
  }
  *id = parsed;
  return true;
}

// The class id of the file source, the one source this platform has.
const GUID& FileSourceClassId() {
  static const GUID id = [] {
    GUID parsed{};
    ParseClassId(plat::MediaSourceRegistry::kFileSourceClassId, &parsed);
    return parsed;
  }();
  return id;
}

// Only A to Z change, so the extension comparisons in CreateItem do not depend on the locale.
std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

}  // namespace

bool MxpMediaManager::NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
  // Names that differ only in case are equal under this order, so a container sorted by it holds
  // just one of them.
  return plat::CompareNoCase(a, b) < 0;
}

void MxpMediaManager::FailNextCreate(HRESULT hr) { g_failNextCreate = hr; }

HRESULT MxpMediaManager::CreateInstance(MxpMediaManager** manager) {
  if (manager == nullptr) return E_INVALIDARG;
  *manager = nullptr;
  const HRESULT injected = g_failNextCreate.exchange(S_OK);
  if (FAILED(injected)) return injected;

  MxpMediaManager* created = new (std::nothrow) MxpMediaManager();
  if (created == nullptr) return E_OUTOFMEMORY;
  // The order matters: an extension already mapped is not replaced, so this key wins over the next
  // one. The aliases come last because they copy entries that must already be there.
  created->ReadSourceFilters(plat::MediaSourceRegistry::kClassesExtensionsKey);
  created->ReadSourceFilters(plat::MediaSourceRegistry::kPanelExtensionsKey);
  created->AddExtensionAliases();

  MxpEventWindow* events = MxpEventWindow::GetInstance();
  HRESULT hr = events != nullptr ? events->SetMessageCallback(kMxpMediaEventMessage, created, kMediaRegistrationArgument)
                                 : E_FAIL;
  if (SUCCEEDED(hr)) {
    hr = MxpAXPlayer::Create(&created->m_player);
    if (SUCCEEDED(hr)) hr = created->m_player->StartThread();
  }
  if (FAILED(hr)) {
    // A manager that is not set up is not handed out: the caller retries.
    const HRESULT released = created->Release();
    if (FAILED(released)) {
      MXP_LOG_ERROR("pIntstance->Release returned error (0x%X)", static_cast<unsigned>(released));
    }
    return hr;
  }
  *manager = created;
  return S_OK;
}

void MxpMediaManager::StartMediaFramework() { plat::MediaRuntime::Start(); }

void MxpMediaManager::ReadSourceFilters(const wchar_t* keyPath) {
  const plat::RegistryStore& registry = plat::RegistryStore::Get();
  const std::wstring key(keyPath);
  if (!registry.KeyExists(plat::RegistryRoot::LocalMachine, key)) return;
  for (const std::wstring& extension : registry.SubKeyNames(plat::RegistryRoot::LocalMachine, key)) {
    if (extension.size() >= kMaxRegistryText || m_sourceFilters.count(extension) != 0) continue;
    std::wstring text;
    if (!registry.GetString(plat::RegistryRoot::LocalMachine, key + L"\\" + extension,
                            plat::MediaSourceRegistry::kSourceFilterValue, &text) ||
        text.size() >= kMaxRegistryText) {
      continue;
    }
    GUID classId{};
    // A value that is not a well-formed class id leaves the extension unmapped, so a key read
    // later can still supply it.
    if (ParseClassId(text, &classId)) m_sourceFilters.emplace(extension, classId);
  }
}

void MxpMediaManager::AddExtensionAliases() {
  for (const auto& alias : kExtensionAliases) {
    const auto source = m_sourceFilters.find(alias[1]);
    if (source == m_sourceFilters.end()) {
      MXP_LOG_ERROR("Could not find any source filter for %ls file extension\n", alias[0].c_str());
      continue;
    }
    // This has no effect when the registry already listed the alias itself.
    m_sourceFilters.emplace(alias[0], source->second);
  }
}

bool MxpMediaManager::GetSourceFilter(const std::wstring& extension, GUID* classId) const {
  const auto found = m_sourceFilters.find(extension);
  if (found == m_sourceFilters.end()) return false;
  if (classId != nullptr) *classId = found->second;
  return true;
}

HRESULT MxpMediaManager::ExtractFilter(const std::wstring& extension, std::unique_ptr<plat::MediaFileSource>* filter) {
  if (filter == nullptr) return E_INVALIDARG;
  const auto found = m_sourceFilters.find(extension);
  if (found == m_sourceFilters.end()) return E_NOINTERFACE;
  // A registered extension whose class is not the file source gives E_FAIL, while an unknown
  // extension gives E_NOINTERFACE above.
  if (!(found->second == FileSourceClassId())) return E_FAIL;
  filter->reset(new (std::nothrow) plat::MediaFileSource());
  return *filter != nullptr ? S_OK : E_FAIL;
}

HRESULT MxpMediaManager::CreateItem(IMxpMediaNotifyCallback* callback, const std::wstring& path,
                                    IMxpMediaItem** item) {
  if (item == nullptr) return E_POINTER;
  plat::Lock lock(m_lock);
  const size_t dot = path.rfind(L'.');
  // A path without a dot creates no item: playback is paused, the new callback is taken, and the
  // caller gets null with S_OK.
  if (dot == std::wstring::npos) {
    if (m_currentItem != nullptr) {
      m_currentItem->Pause();
      m_currentItem = nullptr;
    }
    m_callback = callback;
    *item = nullptr;
    return S_OK;
  }

  const std::wstring extension = LowerAscii(path.substr(dot));
  IMxpMediaItem* created = nullptr;
  if (extension == L".wma" || extension == L".mp3" || extension == L".mp3d") {
    created = new (std::nothrow) MxpAXItem(callback);
  } else {
    created = new (std::nothrow) MxpDSItem(callback);
  }
  // The new item is allocated before the old one is touched, so running out of memory leaves the
  // current item and its callback in place.
  if (created == nullptr) return E_OUTOFMEMORY;

  if (m_callback != nullptr) {
    IMxpMediaNotifyCallback* previous = m_callback;
    // Cleared before the call, so that a call back into the manager from the notification cannot
    // notify the same owner again.
    m_callback = nullptr;
    previous->OnMediaNotify(kMxpMediaNotifyReplaced, 0);
  }
  if (m_currentItem != nullptr) {
    IMxpMediaItem* previous = m_currentItem;
    // ReleaseItem takes m_lock again while this method holds it, so the lock has to allow repeated
    // locking by one thread.
    const HRESULT released = ReleaseItem(&previous);
    if (FAILED(released)) {
      MXP_LOG_ERROR("IMxpMediaItem::ReleaseItem returned error (0x%X)\n", static_cast<unsigned>(released));
    }
    m_currentItem = nullptr;
  }

  const HRESULT hr = LoadItem(created, path, extension);
  // By now the previous item and callback are gone, so a failed load leaves the manager with
  // neither, and the caller's item pointer is not written.
  if (FAILED(hr)) return hr;  // the item was released
  m_currentItem = created;
  m_callback = callback;
  *item = created;
  return hr;
}

// Prepares a new item according to its type, which also makes the casts below valid. On any
// failure the item is released here, so the caller must drop its pointer.
HRESULT MxpMediaManager::LoadItem(IMxpMediaItem* item, const std::wstring& path, const std::wstring& extension) {
  HRESULT hr = S_OK;
  switch (item->GetType()) {
    case kMxpMediaItemDirectShow: {
      std::unique_ptr<plat::MediaFileSource> source;
      hr = ExtractFilter(extension, &source);
      if (FAILED(hr)) {
        MXP_LOG_ERROR("MxpMediaManager::ExtractFilter failed (0x%X)\n", static_cast<unsigned>(hr));
      } else {
        // The source is loaded before the item sees it, because Initialize takes it over and
        // builds the graph on it.
        hr = source->Load(path);
        if (FAILED(hr)) MXP_LOG_ERROR("Failed to load source into filter\n");
      }
      if (FAILED(hr)) {
        MXP_LOG_ERROR("No filter could be found for this media\n");
        break;
      }
      hr = static_cast<MxpDSItem*>(item)->Initialize(path, std::move(source));
      if (FAILED(hr)) MXP_LOG_ERROR("MxpDSItem::Initialize failed (0x%X)\n", static_cast<unsigned>(hr));
      break;
    }
    case kMxpMediaItemPlayerControl:
      hr = static_cast<MxpAXItem*>(item)->Initialize(path, m_player);
      if (FAILED(hr)) MXP_LOG_ERROR("MxpAXItem::Initialize failed (0x%X)\n", static_cast<unsigned>(hr));
      break;
    default:
      MXP_LOG_ERROR("Shouldn't be here.\n");
      hr = E_UNEXPECTED;
      break;
  }
  if (FAILED(hr)) item->ReleaseItem();
  return hr;
}

IMxpMediaItem* MxpMediaManager::GetCurrentItem() {
  plat::Lock lock(m_lock);
  return m_currentItem;
}

HRESULT MxpMediaManager::ReleaseItem(IMxpMediaItem** item) {
  if (item == nullptr) return E_POINTER;
  plat::Lock lock(m_lock);
  IMxpMediaItem* released = *item;
  if (released == nullptr) return S_FALSE;
  *item = nullptr;
  // Dropping the callback together with the current item means that no later end or error is
  // reported for it. Releasing some other item leaves both as they are.
  if (released == m_currentItem) {
    m_currentItem = nullptr;
    m_callback = nullptr;
  }
  released->ReleaseItem();
  return S_OK;
}

HRESULT MxpMediaManager::ProcessEvents() {
  m_polls.fetch_add(1);
  // The flag is cleared before the events are read. A message that arrives during the reading sets
  // it again, and the next call looks once more.
  if (!m_pending.exchange(false)) return S_OK;
  // What to tell is found under the lock and told after it: the owner takes
  // its own locks in the call (and may replace or release the item), while
  // elsewhere it calls the manager holding them.
  IMxpMediaNotifyCallback* callback = nullptr;
  uint32_t code = 0;
  uint32_t parameter = 0;
  {
    plat::Lock lock(m_lock);
    if (m_currentItem == nullptr) return S_OK;
    bool ended = false;
    HRESULT error = S_OK;
    switch (m_currentItem->GetType()) {
      case kMxpMediaItemDirectShow: {
        plat::MediaGraph* graph = static_cast<MxpDSItem*>(m_currentItem)->GetGraph();
        plat::MediaGraphEvent event;
        // Several messages may have been merged into one flag, so the queue is emptied; anything
        // left would wait for another message.
        while (graph != nullptr && SUCCEEDED(graph->GetEvent(&event))) {
          if (event.code == plat::kMediaEventComplete || event.code == plat::kMediaEventUserAbort) {
            ended = true;
          } else if (event.code == plat::kMediaEventErrorAbort && SUCCEEDED(error)) {
            // The first error is kept. A parameter that is not a failure code becomes E_FAIL, as
            // the test below would otherwise miss the error.
            error = FAILED(static_cast<HRESULT>(event.param1)) ? static_cast<HRESULT>(event.param1) : E_FAIL;
          }
        }
        break;
      }
      case kMxpMediaItemPlayerControl: {
        // Only what ended the media that plays now counts: an end reported
        // before its item was replaced is dropped by the player.
        const MxpAXPlayer::Outcome outcome = m_player != nullptr ? m_player->TakeOutcome(&error)
                                                                 : MxpAXPlayer::Outcome::kNone;
        ended = outcome == MxpAXPlayer::Outcome::kEnded;
        if (outcome != MxpAXPlayer::Outcome::kError) {
          // The player's error value counts only for an error outcome; for other outcomes it is
          // reset so that it is not reported.
          error = S_OK;
        } else if (SUCCEEDED(error)) {
          error = E_FAIL;
        }
        break;
      }
      default:
        MXP_LOG_ERROR("Got invalid item type in MediaManager!\n");
        break;
    }
    callback = m_callback;
    // If an end and an error are found in the same round, only the end is reported.
    if (ended) {
      code = kMxpMediaNotifyEnded;
    } else if (FAILED(error)) {
      code = kMxpMediaNotifyError;
      parameter = static_cast<uint32_t>(error);
    } else {
      callback = nullptr;
    }
  }
  if (callback != nullptr) callback->OnMediaNotify(code, parameter);
  return S_OK;
}

// No lock is taken and no item is touched here; the event is evaluated in ProcessEvents.
void MxpMediaManager::OnEvent(uint32_t, uint32_t) {
  m_pending = true;
  MxpFrameScheduler::Wake();
}

HRESULT MxpMediaManager::Release() {
  MxpEventWindow* events = MxpEventWindow::GetInstance();
  // The message callback is removed first, so that the event window no longer holds a pointer to
  // the object that is about to be deleted.
  if (events == nullptr || FAILED(events->RemoveMessageCallback(kMxpMediaEventMessage, this))) {
    MXP_LOG_ERROR("RemoveMessageCallback failed\n");
  }
  m_pending = false;
  {
    plat::Lock lock(m_lock);
    if (m_currentItem != nullptr) m_currentItem->ReleaseItem();
    m_currentItem = nullptr;
    m_callback = nullptr;
    if (m_player != nullptr) m_player->Release();
    m_player = nullptr;
  }
  // Graphs are freed on the media worker, so its posted work is waited for, outside m_lock. After
  // the timeout the release goes on with only a log entry.
  if (!plat::MediaWorker::WaitForPosted(MxpAXPlayer::kStopTimeoutMs)) {
    MXP_LOG_ERROR("The media pipelines were not freed in time\n");
  }
  // The caller's pointer is invalid from here on, and the result is S_OK even if a step above was
  // logged as failed.
  delete this;
  return S_OK;
}
