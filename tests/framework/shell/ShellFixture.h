// The UI logic on a headless panel window of a given screen, with a fake
// clock, for the shell's pages: helpers step the effects and the frames.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/FakeClock.h"
#include "Platform/Window/WindowManager.h"
#include "Source/UI/MxpUILogic.h"

class VelaApplication;

class ShellFixture : public ::testing::Test {
 protected:
  virtual int ScreenWidth() const { return 480; }
  virtual int ScreenHeight() const { return 800; }

  void SetUp() override;
  void TearDown() override;

  // The WVGA stretch templates (the tab bar's frames).
  void LoadStretchTemplates();
  // Moves the clock on by ms in steps of one effect tick, running the
  // effects at each step.
  void RunEffects(uint32_t ms);
  // One frame: the UI logic's update, the draw-list pass (which runs
  // per-frame node work such as the tab bar's) and the drawing, which
  // tells the nodes of an orientation change.
  void Frame();
  // Frames, each after an effect tick, until one finds nothing handed over
  // or under way that the picture waits for (UI tasks such as a picture's
  // decode, text drawing and other background steps due, delayed row
  // loads): what the workers made is then shown. False when that never
  // comes.
  bool WaitSettled();
  // Turns the screen as the device does: new metrics, then the frame that
  // notices them tells the pages.
  void Rotate(bool landscape);
  // Captured standard output so far (kept for the end of the test).
  std::string Output();
  // The whole application started on the test's thread, which is the
  // render thread: effects and frames run until the tab pages are in from
  // the page loader (the phone's come last) and the car tab shows. *app is
  // the application either way; false when the pages did not come.
  bool StartApplication(VelaApplication** app);
  // As the render thread leaves: the application's pre-release, the
  // background workers, the UI logic's threads, the release.
  void StopApplication(VelaApplication* app);

  plat::FakeClock clock;
  plat::WindowHandle host = nullptr;
  plat::WindowHandle panel = nullptr;
  MxpUILogic* logic = nullptr;

 private:
  plat::ScopedClock* m_scopedClock = nullptr;
  std::wstring m_savedModuleFolder;
  std::string m_output;
};
