// The panel's user settings and remembered player state, kept in the
// registry under HKEY_LOCAL_MACHINE. A lazily created singleton: every value
// is read once when it is created (a missing numeric value is written back
// with its default, a missing text value is not), every change is written
// through at once, and registered listeners are told when one of the
// tracking settings changes. It also finds the map applications installed on
// the device and resolves the default one.
//
// Thread-safe: the store is created on the host's thread and used from the
// render thread and the page-loading worker. Listeners are called on the
// setter's thread without the store's lock held; one removed meanwhile is
// not called, and its removal waits for a call already under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "VelaSettings/IVelaSettingsListener.h"
#include "VelaSettings/NavigatorInfo.h"

class VelaSettings {
 public:
  static constexpr const wchar_t* kRegistryKey =
      L"\\Software\\Valmora\\DozadOdiroru\\Panels\\Valmora Kestrel Panel\\";
  // The device owner's address, under HKEY_CURRENT_USER.
  static constexpr const wchar_t* kOwnerKey = L"ControlPanel\\Owner";
  static constexpr const wchar_t* kOwnerEmailValue = L"E-mail";
  // Where map applications are looked for, on the device (under its root).
  static constexpr const wchar_t* kProgramFilesFolder = L"\\Program Files";
  static constexpr const wchar_t* kProgramsMenuFolder = L"\\Windows\\Start Menu\\Programs";

  static constexpr const wchar_t* kCurrentVolume = L"CurrentVolume";
  static constexpr const wchar_t* kCurrentTrack = L"CurrentTrack";
  static constexpr const wchar_t* kCurrentTrackNumber = L"CurrentTrackNumber";
  static constexpr const wchar_t* kShuffle = L"Shuffle";
  static constexpr const wchar_t* kDefaultNavigator = L"DefaultNavigator";
  static constexpr const wchar_t* kMaxHDOP = L"MaxHDOP";
  static constexpr const wchar_t* kDeadzoneInMeters = L"DeadzoneInMeters";
  static constexpr const wchar_t* kStartSpeedKmh = L"StartSpeedKmh";
  static constexpr const wchar_t* kStartTimeoutMs = L"StartTimeoutMs";
  static constexpr const wchar_t* kStopSpeedKmh = L"StopSpeedKmh";
  static constexpr const wchar_t* kStopTimeoutMs = L"StopTimeoutMs";
  static constexpr const wchar_t* kAutoTrack = L"AutoTrack";
  static constexpr const wchar_t* kNightPanel = L"NightPanel";
  static constexpr const wchar_t* kDistanceUnits = L"DistanceUnits";
  static constexpr const wchar_t* kPlayFromFolderRoot = L"PlayFromFolderRoot";
  static constexpr const wchar_t* kEmail = L"Email";

  static constexpr int32_t kDefaultVolume = 7;
  static constexpr int32_t kMaxVolume = 14;
  static constexpr float kDefaultMaxHDOP = 6.0f;
  static constexpr double kDefaultDeadzoneKm = 0.006;
  static constexpr int32_t kDefaultStartSpeedKmh = 20;
  static constexpr int32_t kDefaultStartTimeoutMs = 1000;
  static constexpr int32_t kDefaultStopSpeedKmh = 5;
  static constexpr int32_t kDefaultStopTimeoutMs = 300000;

  // Limits of the reads: text values in characters (terminator included),
  // the folder list in bytes.
  static constexpr uint32_t kTextValueChars = 4096;
  static constexpr uint32_t kOwnerEmailChars = 260;
  static constexpr uint32_t kFolderRootsBytes = 5200;
  // "DefaultNavigator" keeps at most this many characters of the name.
  static constexpr size_t kNavigatorNameChars = 255;

  // The store, created and loaded by the first call.
  static VelaSettings* GetInstance();
  static bool HasInstance();
  // Forgets the listeners, writes "CurrentVolume" once more and destroys the
  // store; the next GetInstance loads a new one.
  static void Release();

  int32_t GetCurrentVolume() const;
  std::wstring GetCurrentTrack() const;
  int32_t GetCurrentTrackNumber() const;
  bool GetShuffle() const;
  float GetMaxHDOP() const;
  // Kilometres.
  double GetDeadzone() const;
  int32_t GetStartSpeedKmh() const;
  int32_t GetStartTimeoutMs() const;
  int32_t GetStopSpeedKmh() const;
  int32_t GetStopTimeoutMs() const;
  bool GetAutoTrack() const;
  bool GetNightPanel() const;
  // 0 kilometres, 1 miles; a stored value that is neither is read (and
  // written back) as 0.
  int32_t GetDistanceUnits() const;
  NavigatorInfo GetDefaultNavigator() const;
  std::vector<NavigatorInfo> GetNavigators() const;
  // Where map applications are looked for, as Linux paths, for the log
  // line of a Maps button or a "Map application" row that finds none.
  static std::string NavigatorPlaces();
  std::vector<std::wstring> GetPlayFromFolderRoots() const;
  // The stored address; with `useOwnerDefault` and nothing stored, the
  // device owner's address (not stored).
  std::wstring GetEmail(bool useOwnerDefault) const;

  // Each setter stores the value and writes it at once. A volume outside
  // 0-14 is not taken; the stored volume is written all the same.
  void SetCurrentVolume(int32_t volume);
  void SetCurrentTrack(const std::wstring& path);
  void SetCurrentTrackNumber(int32_t number);
  void SetShuffle(bool on);
  void SetNightPanel(bool on);
  // These three then tell the listeners (ids 4, 2 and 3), whether or not
  // the write succeeded.
  void SetStopTimeoutMs(int32_t ms);
  void SetAutoTrack(bool on);
  // Any unit other than 0 or 1 is taken as 0.
  void SetDistanceUnits(int32_t units);
  void SetEmail(const std::wstring& address);
  // Writes the record's name, cut to 255 characters.
  void SetDefaultNavigator(const NavigatorInfo& navigator);

  // Appends the listener unless it is registered already.
  void AddListener(IVelaSettingsListener* listener);
  // Removes every occurrence of the listener. A call of it under way on
  // another thread has returned when this returns, so the listener may go
  // then; called from inside its own call, it does not wait for that one.
  void RemoveListener(IVelaSettingsListener* listener);

 private:
  VelaSettings() = default;
  ~VelaSettings() = default;
  VelaSettings(const VelaSettings&) = delete;
  VelaSettings& operator=(const VelaSettings&) = delete;

  void Load();
  void DiscoverNavigators();
  void NotifyListeners(int32_t settingId);

  // A listener's call under way, and the thread making it.
  struct Call {
    IVelaSettingsListener* listener;
    uint32_t thread;
  };

  mutable plat::CriticalSection m_lock;
  std::vector<IVelaSettingsListener*> m_listeners;
  std::vector<Call> m_calls;
  std::condition_variable_any m_callDone;  // a call ended
  int32_t m_currentVolume = kDefaultVolume;
  std::wstring m_currentTrack;
  int32_t m_currentTrackNumber = 0;
  bool m_shuffle = false;
  NavigatorInfo m_defaultNavigator;
  float m_maxHDOP = kDefaultMaxHDOP;
  double m_deadzone = kDefaultDeadzoneKm;
  int32_t m_startSpeedKmh = kDefaultStartSpeedKmh;
  int32_t m_startTimeoutMs = kDefaultStartTimeoutMs;
  int32_t m_stopSpeedKmh = kDefaultStopSpeedKmh;
  int32_t m_stopTimeoutMs = kDefaultStopTimeoutMs;
  bool m_autoTrack = false;
  bool m_nightPanel = false;
  int32_t m_distanceUnits = 0;
  std::vector<std::wstring> m_playFromFolderRoots;
  std::vector<NavigatorInfo> m_navigators;
  std::wstring m_email;
};
