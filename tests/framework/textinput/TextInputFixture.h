// Text inputs on the headless engine with a real input manager, an effect
// manager and the soft-key bar, all on a fake clock. Inputs are placed with
// their top-left corner at a known window pixel and fed through the input
// manager's window-message entry points and its Update.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/FakeClock.h"
#include "Platform/Text/TextFont.h"
#include "Platform/Window/Messages.h"
#include "Source/Components/IUIComponentTextInputListener.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "framework/engine/EngineFixture.h"

// Records what an input tells its listener; refuses the characters a test
// names.
struct InputRecorder : IUIComponentTextInputListener {
  bool OnCharInput(UIComponentTextInput*, wchar_t c) override {
    log.push_back("char " + std::to_string(static_cast<uint32_t>(c)));
    return refuse.find(c) == std::wstring::npos;
  }
  void OnTextChanged(UIComponentTextInput*) override { log.push_back("changed"); }
  void OnEnterPressed(UIComponentTextInput*) override { log.push_back("enter"); }
  void OnFocusGained(UIComponentTextInput*) override { log.push_back("focus"); }
  void OnFocusLost(UIComponentTextInput*) override { log.push_back("unfocus"); }
  int Count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : log) n += e == entry ? 1 : 0;
    return n;
  }

  std::vector<std::string> log;
  std::wstring refuse;
};

class TextInputFixture : public EngineFixture {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }

  // Window pixel of the inputs' top-left corner (left-top alignment).
  static constexpr int kLeft = 10;
  static constexpr int kTop = 20;
  static constexpr int kFontHeight = 20;

  TextInputFixture() : scoped(&clock) {}

  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(MxpUIInputManager::CreateInstance(&input), S_OK);
    ASSERT_EQ(MxpUIEffectManager::Create(&effects), S_OK);
    UISoftKeyBarManager::Release();
    softKeys = UISoftKeyBarManager::GetInstance();
  }

  void TearDown() override {
    // The scene (and with it the inputs) goes first: inputs unregister from
    // the input manager and stop their blink when released.
    EngineFixture::TearDown();
    delete input;
    input = nullptr;
    if (effects != nullptr) effects->Destroy();
    effects = nullptr;
    UISoftKeyBarManager::Release();
  }

  // An active input of width x height pixels, left-top aligned at (kLeft,
  // kTop), with white text of kFontHeight, attached to the root and telling
  // the recorder.
  UIComponentTextInput* Make(int width, int height, const std::wstring& text = L"") {
    auto* made = new UIComponentTextInput(engine, effects, input, softKeys, text);
    Place(made, width, height, MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    return made;
  }

  void Place(UIComponentTextInput* made, int width, int height, uint32_t alignment) {
    made->SetAlignment(alignment);
    made->SetSize(MxpIntToFixed(width), MxpIntToFixed(height));
    const int x = (alignment & MxpUINode::kAlignHCenter) ? kLeft + width / 2 : kLeft;
    const int y = (alignment & MxpUINode::kAlignVCenter) ? kTop + height / 2 : kTop;
    made->SetPosition(MxpIntToFixed(x - ScreenWidth() / 2), MxpIntToFixed(y - ScreenHeight() / 2), 0);
    made->SetFont(MxpIntToFixed(kFontHeight), L"", false, false, false, false);
    made->SetColor(kFull, kFull, kFull);
    made->SetListener(&recorder);
    made->Activate();
    engine->GetRootNode()->AddChild(made);
  }

  // Types the characters as WM_CHAR units (a character outside the basic
  // plane as its two surrogates) and dispatches them.
  void Type(const std::wstring& text) {
    for (wchar_t c : text) {
      const uint32_t code = static_cast<uint32_t>(c);
      if (code > 0xFFFF) {
        input->OnChar(0xD800 + ((code - 0x10000) >> 10));
        input->OnChar(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        input->OnChar(code);
      }
    }
    input->Update();
  }
  void Unit(uint32_t unit) {
    input->OnChar(unit);
    input->Update();
  }
  void Key(uint32_t virtualKey, int times = 1) {
    for (int i = 0; i < times; ++i) {
      input->OnKeyDown(virtualKey, false);
      input->OnKeyUp(virtualKey);
      input->Update();
    }
  }
  void Press(int x, int y) {
    input->OnLButtonDown(x, y);
    input->Update();
  }
  void Lift(int x, int y) {
    input->OnLButtonUp(x, y);
    input->Update();
  }
  // Moves the clock in 20 ms steps, running the effects after each.
  void Advance(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 20) {
      clock.Advance(20);
      effects->Run();
    }
  }

  static std::shared_ptr<plat::TextFont> Font() {
    plat::FontRequest request;
    request.face = L"Tahoma";
    request.height = kFontHeight;
    return plat::TextFont::Create(request);
  }
  static int Width(const std::wstring& text) { return Font()->TextWidth(text); }

  static std::pair<int32_t, int32_t> Selection(UIComponentTextInput* made) {
    int32_t anchor = -1;
    int32_t caret = -1;
    made->GetSelection(&anchor, &caret);
    return {anchor, caret};
  }
  static MxpFixed CaretAlpha(UIComponentTextInput* made) { return made->GetCaretSprite()->GetAlpha(); }
  static bool CaretShown(UIComponentTextInput* made) {
    return made->GetCaretSprite()->HasFlag(MxpUINode::kFlagVisible);
  }

  plat::FakeClock clock;
  plat::ScopedClock scoped;
  MxpUIInputManager* input = nullptr;
  MxpUIEffectManager* effects = nullptr;
  UISoftKeyBarManager* softKeys = nullptr;
  InputRecorder recorder;
};
