// What a page asks the component factory to build. A page usually keeps one
// descriptor, fills it, asks the factory, then changes a few fields and
// asks again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Engine/MxpFixed.h"
#include "Source/Engine/MxpUINode.h"

class IMxpUIComponentLoadListener;

struct MxpUIComponentDescriptor {
  // Type codes.
  static constexpr uint32_t kTypeImage = 1;
  static constexpr uint32_t kTypeRemoteImage = 2;
  static constexpr uint32_t kTypeButton = 3;
  static constexpr uint32_t kTypeLabelButton = 4;
  static constexpr uint32_t kTypeCheckBox = 5;
  static constexpr uint32_t kTypeRadioButton = 6;
  static constexpr uint32_t kTypeText = 7;
  static constexpr uint32_t kTypeTextInput = 8;
  static constexpr uint32_t kTypeScrollIndicator = 9;
  static constexpr uint32_t kTypeWaiting = 10;
  static constexpr uint32_t kTypeShapeButton = 11;
  static constexpr uint32_t kTypeShapeButton2 = 12;
  static constexpr uint32_t kTypeShapeButtonWithInput = 13;
  static constexpr uint32_t kTypeHalo = 14;
  static constexpr uint32_t kTypeAnalogClock = 15;
  // Image scale modes.
  static constexpr uint32_t kScaleStretch = 0;
  static constexpr uint32_t kScaleKeepAspect = 1;

  // 16.16; a width or height of 0 lets the first loaded texture decide.
  MxpFixed width = 0;
  MxpFixed height = 0;
  // How an image is decoded: kScaleStretch to width x height, or
  // kScaleKeepAspect (the decoded size then becomes the component's).
  uint32_t scaleMode = kScaleStretch;
  // The flags an image's texture is decoded and cached under.
  uint32_t textureFlags = 0;
  uint32_t typeCode = 0;
  // Node alignment of the position point; horizontal and vertical centre.
  uint32_t alignment = MxpUINode::kAlignCenter;
  // File paths, URLs (type 2) or stretch-template requests
  // ("<name>(width,height)"), in the order the type gives them meaning.
  std::vector<std::wstring> textureNames;
  // Positions of textureNames that are not loaded by name: only names at
  // positions at or past the end of this list are loaded.
  std::vector<uint32_t> textureValues;
  // The first is the label or content of text, text-input, label-button,
  // check-box and radio-button components.
  std::vector<std::wstring> texts;
  // Type-specific: for the halo, the MxpUIComponent it surrounds.
  uintptr_t parameter = 0;
  // Carried with the request; the factory does not apply it.
  uint32_t colour = 0xFFFFFFFF;
  // Not owned; null: nobody is told.
  IMxpUIComponentLoadListener* loadListener = nullptr;
};
