// Which screen set a source unit lays itself out for, and where its images
// are. Every unit with screen-dependent layout keeps one: the WVGA set
// (resource sub-folder "\WVGA") from the start, switched by the unit's main
// class constructor to the QVGA set (sub-folder "\QVGA", image and template
// file names with the prefix "q_") on a QVGA device.
//
// The set is the device's: the application chooses it once from the screen
// the panel starts on (a QVGA device's reads exactly 320 x 240, or 240 x
// 320 upright), and a unit built after the screen turned takes the same
// set. Without that choice (no application) the screen metrics decide as
// they read now.
#pragma once

#include <cstdint>
#include <string>

class ScreenSet {
 public:
  static constexpr int32_t kQvgaWidth = 320;
  static constexpr int32_t kQvgaHeight = 240;
  static constexpr const wchar_t* kWvgaSubFolder = L"\\WVGA";
  static constexpr const wchar_t* kQvgaSubFolder = L"\\QVGA";
  static constexpr const wchar_t* kQvgaPrefix = L"q_";
  static constexpr const wchar_t* kResourcesFolder = L"\\Resources";

  // The WVGA set.
  ScreenSet() = default;
  // The QVGA set.
  static ScreenSet Qvga();

  // Whether the device's screen is the QVGA one: the application's choice,
  // or without one whether the screen metrics read exactly 320 x 240 (or
  // 240 x 320) now.
  static bool IsQvgaScreen();
  // The application's choice from the screen metrics as they read now, kept
  // until forgotten (when the application goes). Any thread.
  static void ChooseDeviceScreen();
  static void ForgetDeviceScreen();

  // Switches to the QVGA set when the screen is QVGA; a set once switched
  // stays QVGA. True when the set is QVGA afterwards.
  bool ApplyScreen();

  bool IsQvga() const { return m_qvga; }
  // "\WVGA" or "\QVGA".
  const std::wstring& GetSubFolder() const { return m_subFolder; }
  // The file name for this set: on QVGA the last component of `name` gets
  // the prefix "q_" ("\rim_load.PNG" -> "\q_rim_load.PNG",
  // "longpress\lp1.png" -> "longpress\q_lp1.png").
  std::wstring FileName(const std::wstring& name) const;
  // The module folder, "\Resources" and the sub-folder.
  std::wstring GetResourceFolder() const;
  // The resource folder, a backslash and FileName(name) (a leading backslash
  // of `name` is not doubled).
  std::wstring GetImagePath(const std::wstring& name) const;

 private:
  bool m_qvga = false;
  std::wstring m_subFolder = kWvgaSubFolder;
};
