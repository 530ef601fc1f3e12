// Components of the button family on the headless engine, with a real input
// manager and effect manager on a fake clock, cached textures made of solid
// colours, and a listener that writes down what it is told. A tall screen
// (120 x 160), so portrait slots apply unless a test rotates it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/UI/MxpUIInputManager.h"
#include "framework/engine/EngineFixture.h"

class MxpUIEffectManager;

// Writes "down", "up", "click", "enter", "leave", "long" and "state N".
struct ButtonLog : IMxpUIComponentButtonListener {
  void OnButtonClicked(MxpUIComponent* b) override { Note(b, "click"); }
  void OnButtonStateChanged(MxpUIComponent* b, uint32_t state) override { Note(b, "state " + std::to_string(state)); }
  void OnButtonDown(MxpUIComponent* b) override { Note(b, "down"); }
  void OnButtonUp(MxpUIComponent* b) override { Note(b, "up"); }
  void OnButtonEnter(MxpUIComponent* b) override { Note(b, "enter"); }
  void OnButtonLeave(MxpUIComponent* b) override { Note(b, "leave"); }
  void OnButtonLongPress(MxpUIComponent* b) override { Note(b, "long"); }
  void Note(MxpUIComponent* b, const std::string& what) {
    events.push_back(what);
    sources.push_back(b);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::vector<std::string> events;
  std::vector<MxpUIComponent*> sources;
};

using Events = std::vector<std::string>;

class ButtonFixture : public EngineFixture {
 protected:
  int ScreenWidth() const override { return 120; }
  int ScreenHeight() const override { return 160; }
  void SetUp() override;
  void TearDown() override;

  // A texture of one colour put into the cache under `name`: its one
  // reference is the one a component takes over.
  MxpUITexture* Cached(const std::wstring& name, Rgb colour, uint32_t width = 8, uint32_t height = 8);
  static uint32_t Count(MxpUITexture* texture);
  // A button built as the component factory builds it: left-top aligned at
  // a view position, its four sprites, a texture of the colour for each
  // given slot, active and added to the scene.
  MxpUIComponentButton* MakeButton(const std::vector<std::pair<int, Rgb>>& slots, int x = -40, int y = -20,
                                   int width = 80, int height = 40,
                                   uint32_t alignment = MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  // One frame after `ms`: input, then effects.
  void Frame(uint32_t ms = 20);
  // A tap at a window pixel, delivered in one frame.
  void Tap(int x, int y);
  // A touch going down, moving and lifting, each delivered in one frame.
  void Press(int x, int y);
  void Move(int x, int y);
  void Lift(int x, int y);
  // The screen turned to landscape or portrait (its long and short sides
  // kept), noticed by the engine and the scene.
  void Rotate(bool landscape);

  plat::FakeClock clock;
  plat::ScopedClock scoped{&clock};
  MxpUIInputManager input;
  MxpUIEffectManager* effects = nullptr;
  size_t cacheEntriesBefore = 0;
};
