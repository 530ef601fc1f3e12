/*
 * Reports touches on a rectangle that one sprite draws with an image layer and a shape layer
 * multiplied together. A touch counts from a press that hits the button: m_tracking then holds
 * until the release, while m_pressed follows whether the finger is on the rectangle at the moment.
 * Texture references come in through SetTextures and go back to the cache through DropTextures, at
 * the next SetTextures or at Release.
 */
#include "Source/Components/UIComponentShapeButton.h"

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/MxpUIInputManager.h"

UIComponentShapeButton::UIComponentShapeButton(MxpUIEngine* engine, MxpUIInputManager* input)
    : MxpUIComponent(engine), m_input(input), m_sprite(new MxpUINodeSprite(engine, nullptr)) {
  m_sprite->SetColor(kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne);
  m_sprite->SetAlignment(kAlignLeft | kAlignTop);
  m_sprite->SetPosition(0, 0, 0);
  // Nothing is drawn before the textures are there.
  m_sprite->SetDrawUntextured(false);
  AddChild(m_sprite);
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskPointer);
}

void UIComponentShapeButton::DropTextures() {
  // The sprite lets go first, so it keeps no pointer to a texture whose reference has gone back.
  if (m_sprite != nullptr) m_sprite->SetTexture(nullptr);
  TextureCache* cache = TextureCache::GetInstance();
  if (m_image != nullptr) cache->DecreaseRefCountInCache(m_image);
  if (m_shape != nullptr) cache->DecreaseRefCountInCache(m_shape);
  m_image = nullptr;
  m_shape = nullptr;
}

void UIComponentShapeButton::SetTextures(MxpUITexture* image, MxpUITexture* shape) {
  // Setting the same texture again works because the caller brings a new reference: a count of 1
  // is 2 on entry and 1 after the drop.
  DropTextures();
  m_image = image;
  m_shape = shape;
  if (m_sprite == nullptr) return;
  m_sprite->SetTexture(image, GL_MODULATE);
  m_sprite->AddTexture(shape, GL_MODULATE);
  // A button made without a size would otherwise keep an empty rectangle
  // that no touch can hit.
  if (m_width == 0 || m_height == 0) SetSize(0, 0);
}

void UIComponentShapeButton::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A press begins a new touch: one still tracked from an earlier touch,
  // whose end never came here, ends without a click.
  if (type == MxpUIInputManager::kPointerPress && m_tracking) {
    m_tracking = false;
    m_pressed = 0;
    if (m_listener != nullptr) m_listener->OnButtonUp(this);
  }
  if (!m_enabled || m_sprite == nullptr || point == nullptr || !HasFlag(kFlagVisible)) return;
  if (type < MxpUIInputManager::kPointerPress || type > MxpUIInputManager::kPointerTapRelease) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  const bool hit = HitTest(point);
  switch (type) {
    case MxpUIInputManager::kPointerPress:
      if (hit) {
        *flag = true;
        m_tracking = true;
        m_pressed = 1;
        if (m_listener != nullptr) m_listener->OnButtonDown(this);
      } else {
        m_pressed = 0;
      }
      break;
    case MxpUIInputManager::kPointerReleaseAfterDrag:
    case MxpUIInputManager::kPointerTapRelease:
      if (m_tracking) {
        if (m_listener != nullptr) m_listener->OnButtonUp(this);
        // The listener's up handler may have disabled the button or removed the listener, so both
        // are tested again. A release off the button reports up only.
        if (hit && m_enabled && m_listener != nullptr) m_listener->OnButtonClicked(this);
        *flag = true;
        m_tracking = false;
      }
      m_pressed = 0;
      break;
    case MxpUIInputManager::kPointerDrag:
      // Only changes are reported: a press, two moves outside and one back inside give down,
      // leave, enter.
      if (!m_tracking) break;
      if (hit) {
        if (m_pressed == 0 && m_listener != nullptr) m_listener->OnButtonEnter(this);
        m_pressed = 1;
      } else {
        if (m_pressed != 0 && m_listener != nullptr) m_listener->OnButtonLeave(this);
        m_pressed = 0;
      }
      *flag = true;
      break;
    default:
      break;
  }
}

void UIComponentShapeButton::Release() {
  if (DeferRelease()) return;
  if (m_input != nullptr) m_input->RemoveListener(this);
  // Needs m_sprite still set, so that the sprite is cleared before the references go back.
  DropTextures();
  m_sprite = nullptr;
  MxpUIComponent::Release();
}

void UIComponentShapeButton::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_sprite != nullptr) m_sprite->SetLayer(layer);
}

void UIComponentShapeButton::SetSize(MxpFixed width, MxpFixed height) {
  // One zero replaces both values: (100, 0) with a 64 by 32 image gives 64 by 32.
  if (m_sprite != nullptr && (width == 0 || height == 0)) {
    MxpSize size;
    m_sprite->GetTextureSize(&size);
    width = MxpIntToFixed(size.cx);
    height = MxpIntToFixed(size.cy);
  }
  if (m_sprite != nullptr) m_sprite->SetSize(width, height);
  MxpUINode::SetSize(width, height);
}

void UIComponentShapeButton::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  // At position 0 with equal size and alignment, the sprite covers the button's rectangle:
  // right-aligned and 100 wide, both reach from -100 to 0 around the position point.
  if (m_sprite != nullptr) m_sprite->SetAlignment(flags);
}

void UIComponentShapeButton::SetAlpha(MxpFixed alpha) {
  if (m_sprite != nullptr) m_sprite->SetAlpha(alpha);
}
