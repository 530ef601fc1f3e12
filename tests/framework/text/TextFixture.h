// Text components on the headless engine: made with their own background
// manager (without a worker unless a test asks for one), placed with their
// top-left corner at a known window pixel.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Platform/Text/TextFont.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "framework/engine/EngineFixture.h"

class TextFixture : public EngineFixture {
 protected:
  int ScreenWidth() const override { return 320; }
  int ScreenHeight() const override { return 240; }

  // Window pixel of the components' top-left corner.
  static constexpr int kLeft = 10;
  static constexpr int kTop = 20;

  void SetUp() override {
    EngineFixture::SetUp();
    manager = new BackgroundMgr(0, false);
  }

  // A component of width x height pixels, left-top aligned at (kLeft, kTop),
  // white text of the given height, attached to the root.
  UIComponentText* Make(int width, int height, int fontHeight = 24, IBackgroundMgr* textManager = nullptr) {
    auto* text = new UIComponentText(engine, textManager != nullptr ? textManager : manager.Get());
    text->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    text->SetSize(MxpIntToFixed(width), MxpIntToFixed(height));
    text->SetPosition(MxpIntToFixed(kLeft - ScreenWidth() / 2), MxpIntToFixed(kTop - ScreenHeight() / 2), 0);
    text->SetFont(MxpIntToFixed(fontHeight), L"", false, false, false, false);
    text->SetColorRGB(0xFFFFFF);
    engine->GetRootNode()->AddChild(text);
    return text;
  }

  // Runs the queued drawings on this thread.
  size_t RunJobs() { return manager->RunUntilIdle(); }

  static std::shared_ptr<plat::TextFont> Font(int height, bool bold = false) {
    plat::FontRequest request;
    request.face = L"Tahoma";
    request.height = height;
    request.weight = bold ? 700 : 400;
    return plat::TextFont::Create(request);
  }

  static std::wstring PieceText(UIComponentText* text, const TextPiece& piece) {
    return text->GetText().substr(piece.start, piece.count);
  }

  static MxpUITexture* TextureOf(UIComponentText* text) { return text->GetSprite()->GetTexture(0); }
  static bool Shown(UIComponentText* text) { return text->GetSprite()->HasFlag(MxpUINode::kFlagVisible); }

  RefPtr<BackgroundMgr> manager;
};
