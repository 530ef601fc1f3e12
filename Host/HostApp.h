// The stand-in for the phone's panel manager: sets up the simulated device,
// loads the panel library, owns the host window, pumps the host thread's
// messages, plays the script and shuts the panel down in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Host/DemoDevice.h"
#include "Host/HostDeviceControl.h"
#include "Host/HostInput.h"
#include "Host/HostOptions.h"
#include "Host/HostScript.h"
#include "Host/HostScriptPlayer.h"
#include "Host/HostX11Window.h"
#include "Host/PanelLibrary.h"
#include "Host/PanelRest.h"
#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Window/WindowManager.h"

class HostApp {
 public:
  explicit HostApp(HostOptions options) : m_options(std::move(options)) {}
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;
  // Returns the process exit code.
  int Run();

  // Bar heights the host reserves above and below the panel.
  static int TopBarHeight(int screenWidth, int screenHeight);
  static int MenuBarHeight(int screenWidth, int screenHeight);

 private:
  bool SetUpDevice(std::string* error);
  void ApplyScreen(int width, int height, int angle);
  // Performs a script action that is not input (quit, rotate, focus,
  // screenshot).
  void Perform(const HostAction& action);
  // "wait change ..." or "wait backlight ...": holds the script until the
  // condition is met or its time is up.
  void HoldForCondition(const HostAction& action);
  // The RGBA pixels of a rectangle of the last frame, clipped to it; empty
  // without a frame.
  static std::vector<uint8_t> RegionOfLastFrame(int x, int y, int width, int height);
  static std::vector<uint8_t> RegionOf(const plat::CapturedFrame& frame, int x, int y, int width, int height);
  // Keeps the last frame before an input or device action for the next
  // "wait change".
  void KeepFrameBefore(const HostAction& action);
  // A "power ..." or "bluetooth ..." action on the simulated device; a
  // refused one is logged.
  void PerformDeviceAction(const std::string& action);
  // Logs what the panel changed on the device (the backlight's hold).
  void ReportDevice();
  // Logs the top bar's status text ("[host] top bar: ...") when it changed,
  // and shows it in the window.
  void UpdateStatus();
  // Logs an input message on its way to the panel's window procedure.
  void TraceInput(const plat::Message& message) const;
  // Shows and reports the panel's soft-key bar when it changed.
  void UpdateSoftKeys();
  std::string DefaultLibraryPath() const;
  // Writes the last frame the panel drew as an opaque PNG; false (and a
  // message on standard error) when there is none or it cannot be written.
  bool WriteScreenshot(const std::string& path);
  // Whether the last frame has the size of the panel's area on the screen
  // as it is now (a frame drawn before a turn of the screen has not).
  bool FrameFitsScreen();
  // Screenshots asked for before such a frame are written once it is there,
  // or at exit (anyFrame) with the last frame there is.
  void WritePendingScreenshots(bool anyFrame = false);
  // Shows the host window on the display when there is one and the host is
  // not headless.
  void OpenDisplayWindow();
  void PumpDisplay();
  void WaitForWork(uint64_t elapsedMs, uint64_t presentedAtPassStart);
  // Whether a --frames run ends before its count: the panel has drawn, the
  // script is over, and the panel is at rest (an idle panel draws only
  // when something changes, so the count may never be reached).
  bool PanelAtRestForFrames();

  HostOptions m_options;
  HostScript m_script;
  PanelLibrary m_library;
  plat::WindowHandle m_hostWindow = nullptr;
  plat::WindowHandle m_panelWindow = nullptr;
  bool m_quit = false;
  // "quit" given while screenshots wait for a frame of the screen: the run
  // ends once they are written, or at the deadline.
  static constexpr uint64_t kQuitWaitMs = 60000;
  bool m_quitAfterScreenshots = false;
  uint64_t m_quitDeadlineMs = 0;
  HostX11Window m_x11;
  std::vector<std::string> m_pendingScreenshots;
  // The last frame drawn before the latest input or device action, until a
  // "wait change" takes it as what the change is measured from: a panel
  // that answers before the wait begins has still changed.
  plat::CapturedFrame m_frameBeforeAction;
  bool m_haveFrameBeforeAction = false;
  // Playback starts counted before the last action or at the end of the
  // last "wait playing", from which the next such wait counts.
  uint64_t m_playbackStartsSeen = 0;
  HostScriptPlayer m_player{&m_script};
  // Looks for the rest that ends a --frames run, once the script is over.
  std::unique_ptr<PanelRest> m_framesRest;
  DemoDevice m_demo;
  HostDeviceControl m_device;
  uint64_t m_softKeyChange = ~0ull;
  uint64_t m_elapsedMs = 0;
  std::string m_softKeyLine;
  std::string m_statusText;
};
