#include "VelaSettings/VelaSettings.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "Platform/Core/Paths.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpRegistryUtils.h"
#include "VelaPanel/Music/ContentUtils.h"
#include "VelaPanel/Music/FileFind.h"

namespace {

constexpr const wchar_t* kKey = VelaSettings::kRegistryKey;
constexpr uint32_t kDefaultDeadzoneMeters = 6;

plat::CriticalSection g_instanceLock;
std::atomic<VelaSettings*> g_instance{nullptr};

bool WriteInteger(const wchar_t* name, uint32_t value) {
  if (MxpRegistryUtils::SetInteger(kKey, name, value) == 0) return true;
  MXP_LOG_ERROR("RegistrySetInteger failed while setting %ls\n", name);
  return false;
}

bool WriteString(const wchar_t* name, const std::wstring& text) {
  if (MxpRegistryUtils::SetString(kKey, name, text.c_str()) == 0) return true;
  MXP_LOG_ERROR("RegistrySetString failed while setting %ls\n", name);
  return false;
}

// The registry helpers' result for a value that is not set: no error, the
// value's default applies.
constexpr HRESULT kNotSet = E_FAIL;

// Reads a REG_DWORD value. When it cannot be read the default is written
// back and false returned; a value not set yet is no error, one that cannot
// be read as a number is.
bool ReadInteger(const wchar_t* name, uint32_t defaultValue, uint32_t* value) {
  const HRESULT read = MxpRegistryUtils::GetInteger(kKey, name, value);
  if (read == 0) return true;
  if (read == kNotSet) {
    MXP_LOG_INFO("%ls is not set; its default %u is written\n", name, defaultValue);
  } else {
    MXP_LOG_ERROR("RegistryGetInteger failed while setting %ls\n", name);
  }
  WriteInteger(name, defaultValue);
  return false;
}

// kNotSet when the value does not exist; 0 when it has `type`; otherwise a
// failure, with a log line: the registry helpers would hand its bytes over
// as they are.
HRESULT CheckType(const wchar_t* name, uint32_t type) {
  plat::RegistryValue stored;
  if (!plat::RegistryStore::Get().QueryValue(plat::RegistryRoot::LocalMachine, kKey, name, &stored)) return kNotSet;
  if (stored.type == type) return 0;
  MXP_LOG_ERROR("regkey %ls%ls has type %u, not %u\n", kKey, name, stored.type, type);
  return MxpRegistryUtils::kErrorUnsupportedType;
}

// Reads a REG_SZ value of fewer than `capacity` characters, up to its first
// NUL. 0, kNotSet, or a failure when it is of another type or longer.
HRESULT ReadText(const wchar_t* name, uint32_t capacity, std::wstring* text) {
  const HRESULT type = CheckType(name, plat::REG_SZ);
  if (type != 0) return type;
  std::vector<wchar_t> buffer(capacity, L'\0');
  uint32_t size = capacity;
  const HRESULT read = MxpRegistryUtils::QueryValue(kKey, name, buffer.data(), &size);
  if (read != 0) return read;
  *text = std::wstring(buffer.data(), std::wcslen(buffer.data()));
  return 0;
}

// Reads a REG_MULTI_SZ value of at most `capacityBytes` bytes: its strings
// up to the empty one that ends the list (or the end of the data). Results
// as ReadText's.
HRESULT ReadTextList(const wchar_t* name, uint32_t capacityBytes, std::vector<std::wstring>* list) {
  const HRESULT type = CheckType(name, plat::REG_MULTI_SZ);
  if (type != 0) return type;
  std::vector<uint8_t> buffer(capacityBytes, 0);
  uint32_t size = capacityBytes;
  const HRESULT read = MxpRegistryUtils::QueryRawValue(kKey, name, buffer.data(), &size);
  if (read != 0) return read;
  // A trailing odd byte is not part of any character.
  const std::wstring all = plat::Utf16LeToWide(buffer.data(), size & ~1u, false);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(L'\0', start);
    if (end == std::wstring::npos) end = all.size();
    if (end == start) break;
    list->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}

bool IsFile(const std::wstring& path) {
  FileFindEntry entry;
  return FileFind::GetAttributes(path, &entry) && !entry.IsDirectory();
}

}  // namespace

VelaSettings* VelaSettings::GetInstance() {
  VelaSettings* settings = g_instance.load(std::memory_order_acquire);
  if (settings != nullptr) return settings;
  plat::Lock lock(g_instanceLock);
  settings = g_instance.load(std::memory_order_acquire);
  if (settings == nullptr) {
    settings = new VelaSettings();
    settings->Load();
    g_instance.store(settings, std::memory_order_release);
  }
  return settings;
}

bool VelaSettings::HasInstance() { return g_instance.load(std::memory_order_acquire) != nullptr; }

void VelaSettings::Release() {
  plat::Lock lock(g_instanceLock);
  VelaSettings* settings = g_instance.exchange(nullptr, std::memory_order_acq_rel);
  if (settings == nullptr) return;
  {
    plat::Lock settingsLock(settings->m_lock);
    settings->m_listeners.clear();
    WriteInteger(kCurrentVolume, static_cast<uint32_t>(settings->m_currentVolume));
  }
  delete settings;
}

void VelaSettings::Load() {
  plat::Lock lock(m_lock);
  uint32_t value = 0;
  if (ReadInteger(kCurrentVolume, kDefaultVolume, &value)) {
    // The player turns the level into a gain; a level it cannot show is
    // not taken.
    if (value > static_cast<uint32_t>(kMaxVolume)) {
      MXP_LOG_ERROR("Stored %ls %u is out of range, using %d\n", kCurrentVolume, value, kDefaultVolume);
    } else {
      m_currentVolume = static_cast<int32_t>(value);
    }
  }
  if (const HRESULT read = ReadText(kCurrentTrack, kTextValueChars, &m_currentTrack); read != 0) {
    if (read != kNotSet) MXP_LOG_ERROR("RegistryGetString failed while setting %ls\n", kCurrentTrack);
    m_currentTrack.clear();
  }
  if (ReadInteger(kCurrentTrackNumber, 0, &value)) m_currentTrackNumber = static_cast<int32_t>(value);
  if (ReadInteger(kShuffle, 0, &value)) m_shuffle = value != 0;
  if (ReadInteger(kMaxHDOP, static_cast<uint32_t>(kDefaultMaxHDOP), &value)) m_maxHDOP = static_cast<float>(value);
  if (ReadInteger(kDeadzoneInMeters, kDefaultDeadzoneMeters, &value)) m_deadzone = value * 0.001;
  if (ReadInteger(kStartSpeedKmh, kDefaultStartSpeedKmh, &value)) m_startSpeedKmh = static_cast<int32_t>(value);
  if (ReadInteger(kStartTimeoutMs, kDefaultStartTimeoutMs, &value)) m_startTimeoutMs = static_cast<int32_t>(value);
  if (ReadInteger(kStopSpeedKmh, kDefaultStopSpeedKmh, &value)) m_stopSpeedKmh = static_cast<int32_t>(value);
  if (ReadInteger(kStopTimeoutMs, kDefaultStopTimeoutMs, &value)) m_stopTimeoutMs = static_cast<int32_t>(value);
  if (ReadInteger(kAutoTrack, 0, &value)) m_autoTrack = value != 0;
  if (ReadInteger(kNightPanel, 0, &value)) m_nightPanel = value != 0;
  if (ReadInteger(kDistanceUnits, 0, &value)) {
    // The GPS and the loggers take any other non-zero value for miles, the
    // pages for kilometres: an unknown unit becomes kilometres for all.
    if (value > 1) {
      MXP_LOG_ERROR("Stored %ls %u is no unit, using kilometres\n", kDistanceUnits, value);
      value = 0;
      WriteInteger(kDistanceUnits, value);
    }
    m_distanceUnits = static_cast<int32_t>(value);
  }

  const HRESULT roots = ReadTextList(kPlayFromFolderRoot, kFolderRootsBytes, &m_playFromFolderRoots);
  if (roots != 0) {
    if (roots != kNotSet) MXP_LOG_ERROR("RegistryGetString failed while setting %ls\n", kPlayFromFolderRoot);
    m_playFromFolderRoots.clear();
  }

  DiscoverNavigators();

  if (const HRESULT read = ReadText(kEmail, kTextValueChars, &m_email); read != 0) {
    if (read != kNotSet) MXP_LOG_ERROR("RegistryGetString failed while getting %ls\n", kEmail);
    m_email.clear();
  }
}

namespace {
// The map applications known by their place in the program-files folder.
struct KnownNavigator {
  const wchar_t* file;
  const wchar_t* name;
};
constexpr KnownNavigator kKnown[] = {{L"\\Gokivo\\Gokivo.exe", L"Gokivo"},
                                     {L"\\GoogleMaps\\GoogleMaps.exe", L"Google Maps"}};
}  // namespace

std::string VelaSettings::NavigatorPlaces() {
  const std::wstring programFiles = ContentUtils::OnDevice(kProgramFilesFolder);
  std::string places;
  for (const KnownNavigator& known : kKnown) {
    places += plat::ToNativePath(programFiles + known.file) + ", ";
  }
  return places + "or a program in " + plat::ToNativePath(ContentUtils::OnDevice(kProgramsMenuFolder));
}

void VelaSettings::DiscoverNavigators() {
  plat::Lock lock(m_lock);
  const std::wstring programFiles = ContentUtils::OnDevice(kProgramFilesFolder);
  for (const KnownNavigator& known : kKnown) {
    const std::wstring path = programFiles + known.file;
    if (IsFile(path)) m_navigators.push_back(NavigatorInfo{NavigatorInfo::kKindProgramFiles, known.name, path});
  }

  const std::wstring programs = ContentUtils::OnDevice(kProgramsMenuFolder);
  FileFind find;
  if (find.Open(programs)) {
    FileFindEntry entry;
    while (find.Next(&entry)) {
      // Hidden files (dot names) are no menu entries.
      if (entry.IsDirectory() || entry.IsHidden()) continue;
      const size_t dot = entry.name.rfind(L'.');
      const std::wstring name = dot == std::wstring::npos ? entry.name : entry.name.substr(0, dot);
      if (name == kKnown[0].name || name == kKnown[1].name) continue;
      m_navigators.push_back(NavigatorInfo{NavigatorInfo::kKindStartMenu, name, programs + L"\\" + entry.name});
    }
  }

  std::wstring wanted;
  if (const HRESULT read = ReadText(kDefaultNavigator, kTextValueChars, &wanted); read != 0) {
    if (read != kNotSet) MXP_LOG_ERROR("RegistryGetString failed while setting %ls\n", kDefaultNavigator);
    wanted.clear();
  }
  if (wanted.empty()) {
    if (!m_navigators.empty()) m_defaultNavigator = m_navigators.front();
    return;
  }
  for (const NavigatorInfo& navigator : m_navigators) {
    if (navigator.name == wanted) {
      m_defaultNavigator = navigator;
      return;
    }
  }
}

int32_t VelaSettings::GetCurrentVolume() const {
  plat::Lock lock(m_lock);
  return m_currentVolume;
}

std::wstring VelaSettings::GetCurrentTrack() const {
  plat::Lock lock(m_lock);
  return m_currentTrack;
}

int32_t VelaSettings::GetCurrentTrackNumber() const {
  plat::Lock lock(m_lock);
  return m_currentTrackNumber;
}

bool VelaSettings::GetShuffle() const {
  plat::Lock lock(m_lock);
  return m_shuffle;
}

float VelaSettings::GetMaxHDOP() const {
  plat::Lock lock(m_lock);
  return m_maxHDOP;
}

double VelaSettings::GetDeadzone() const {
  plat::Lock lock(m_lock);
  return m_deadzone;
}

int32_t VelaSettings::GetStartSpeedKmh() const {
  plat::Lock lock(m_lock);
  return m_startSpeedKmh;
}

int32_t VelaSettings::GetStartTimeoutMs() const {
  plat::Lock lock(m_lock);
  return m_startTimeoutMs;
}

int32_t VelaSettings::GetStopSpeedKmh() const {
  plat::Lock lock(m_lock);
  return m_stopSpeedKmh;
}

int32_t VelaSettings::GetStopTimeoutMs() const {
  plat::Lock lock(m_lock);
  return m_stopTimeoutMs;
}

bool VelaSettings::GetAutoTrack() const {
  plat::Lock lock(m_lock);
  return m_autoTrack;
}

bool VelaSettings::GetNightPanel() const {
  plat::Lock lock(m_lock);
  return m_nightPanel;
}

int32_t VelaSettings::GetDistanceUnits() const {
  plat::Lock lock(m_lock);
  return m_distanceUnits;
}

NavigatorInfo VelaSettings::GetDefaultNavigator() const {
  plat::Lock lock(m_lock);
  return m_defaultNavigator;
}

std::vector<NavigatorInfo> VelaSettings::GetNavigators() const {
  plat::Lock lock(m_lock);
  return m_navigators;
}

std::vector<std::wstring> VelaSettings::GetPlayFromFolderRoots() const {
  plat::Lock lock(m_lock);
  return m_playFromFolderRoots;
}

std::wstring VelaSettings::GetEmail(bool useOwnerDefault) const {
  {
    plat::Lock lock(m_lock);
    if (!m_email.empty() || !useOwnerDefault) return m_email;
  }
  plat::RegistryValue stored;
  if (!plat::RegistryStore::Get().QueryValue(plat::RegistryRoot::CurrentUser, kOwnerKey, kOwnerEmailValue, &stored)) {
    return std::wstring();
  }
  std::wstring owner;
  if (stored.type == plat::REG_SZ) owner = plat::Utf16LeToWide(stored.data.data(), stored.data.size(), true);
  if (stored.type != plat::REG_SZ || owner.size() >= kOwnerEmailChars) {
    MXP_LOG_ERROR("The owner's %ls (type %u, %u bytes) is not an address\n", kOwnerEmailValue, stored.type,
                  static_cast<unsigned>(stored.data.size()));
    return std::wstring();
  }
  return owner;
}

void VelaSettings::SetCurrentVolume(int32_t volume) {
  plat::Lock lock(m_lock);
  if (static_cast<uint32_t>(volume) <= static_cast<uint32_t>(kMaxVolume)) m_currentVolume = volume;
  WriteInteger(kCurrentVolume, static_cast<uint32_t>(m_currentVolume));
}

void VelaSettings::SetCurrentTrack(const std::wstring& path) {
  plat::Lock lock(m_lock);
  m_currentTrack = path;
  WriteString(kCurrentTrack, m_currentTrack);
}

void VelaSettings::SetCurrentTrackNumber(int32_t number) {
  plat::Lock lock(m_lock);
  m_currentTrackNumber = number;
  WriteInteger(kCurrentTrackNumber, static_cast<uint32_t>(number));
}

void VelaSettings::SetShuffle(bool on) {
  plat::Lock lock(m_lock);
  m_shuffle = on;
  WriteInteger(kShuffle, on ? 1 : 0);
}

void VelaSettings::SetNightPanel(bool on) {
  plat::Lock lock(m_lock);
  m_nightPanel = on;
  WriteInteger(kNightPanel, on ? 1 : 0);
}

void VelaSettings::SetStopTimeoutMs(int32_t ms) {
  {
    plat::Lock lock(m_lock);
    m_stopTimeoutMs = ms;
    WriteInteger(kStopTimeoutMs, static_cast<uint32_t>(ms));
  }
  NotifyListeners(IVelaSettingsListener::kSettingStopTimeout);
}

void VelaSettings::SetAutoTrack(bool on) {
  {
    plat::Lock lock(m_lock);
    m_autoTrack = on;
    WriteInteger(kAutoTrack, on ? 1 : 0);
  }
  NotifyListeners(IVelaSettingsListener::kSettingAutoTrack);
}

void VelaSettings::SetDistanceUnits(int32_t units) {
  if (units != 0 && units != 1) units = 0;
  {
    plat::Lock lock(m_lock);
    m_distanceUnits = units;
    WriteInteger(kDistanceUnits, static_cast<uint32_t>(units));
  }
  NotifyListeners(IVelaSettingsListener::kSettingDistanceUnits);
}

void VelaSettings::SetEmail(const std::wstring& address) {
  plat::Lock lock(m_lock);
  m_email = address;
  WriteString(kEmail, m_email);
}

void VelaSettings::SetDefaultNavigator(const NavigatorInfo& navigator) {
  plat::Lock lock(m_lock);
  m_defaultNavigator = navigator;
  WriteString(kDefaultNavigator, navigator.name.substr(0, kNavigatorNameChars));
}

void VelaSettings::AddListener(IVelaSettingsListener* listener) {
  if (listener == nullptr) return;
  plat::Lock lock(m_lock);
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void VelaSettings::RemoveListener(IVelaSettingsListener* listener) {
  std::unique_lock<plat::CriticalSection> lock(m_lock);
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
  // A call of it on another thread may be under way: it is over before the
  // listener may go. One removing itself from inside its own call does not
  // wait for that call.
  const uint32_t self = plat::SystemThread::CurrentId();
  auto calling = [&](bool onThisThread) {
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const Call& call) {
      return call.listener == listener && (call.thread == self) == onThisThread;
    });
  };
  if (calling(true)) return;
  m_callDone.wait(lock, [&] { return !calling(false); });
}

void VelaSettings::NotifyListeners(int32_t settingId) {
  std::vector<IVelaSettingsListener*> listeners;
  {
    plat::Lock lock(m_lock);
    listeners = m_listeners;
  }
  // Called without the lock, so that a listener may read the settings or
  // leave the list and its own locks never wait on this store's; one that
  // left in the meantime is skipped. A call is marked as under way before
  // the lock is let go, so a removal either sees it or comes before it.
  const uint32_t self = plat::SystemThread::CurrentId();
  for (IVelaSettingsListener* listener : listeners) {
    {
      plat::Lock lock(m_lock);
      if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) continue;
      m_calls.push_back(Call{listener, self});
    }
    listener->OnSettingChanged(settingId);
    {
      plat::Lock lock(m_lock);
      m_calls.erase(std::find_if(m_calls.begin(), m_calls.end(), [&](const Call& call) {
        return call.listener == listener && call.thread == self;
      }));
    }
    m_callDone.notify_all();
  }
}
