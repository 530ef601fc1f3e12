/*
 * Draws a clock from a face and two hand sprites, which it turns to the local time whenever the
 * draw list is collected. Size and alignment changes both end in placing the three sprites on one
 * shared centre. The clock holds the cache references of its textures and takes the textures off
 * the sprites before giving them back.
 */
#include "Source/Components/UIComponentAnalogClock.h"

#include <new>

#include "Platform/Core/Clock.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Runtime/MxpFrameScheduler.h"

UIComponentAnalogClock::UIComponentAnalogClock(MxpUIEngine* engine) : MxpUIComponent(engine) {
  m_face = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  m_hourHand = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  m_minuteHand = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (m_face != nullptr) m_face->SetAlignment(kAlignCenter);
  for (MxpUINodeSprite* hand : {m_hourHand, m_minuteHand}) {
    // The left end of a hand sits on the clock's centre, so at rotation 0 the hand reaches to the
    // right, towards three o'clock.
    if (hand != nullptr) hand->SetAlignment(kAlignLeft | kAlignVCenter);
  }
  // The face is added last so that it is drawn first, under the hands.
  for (MxpUINodeSprite* sprite : {m_hourHand, m_minuteHand, m_face}) {
    if (sprite == nullptr) continue;
    sprite->SetColor(kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne);
    AddChild(sprite);
  }
}

void UIComponentAnalogClock::DropTextures() {
  // The sprites would release their textures themselves; cache references
  // go back to the cache instead.
  for (MxpUINodeSprite* sprite : {m_face, m_hourHand, m_minuteHand}) {
    if (sprite != nullptr) sprite->SetTexture(nullptr);
  }
  for (MxpUITexture** texture : {&m_faceTexture, &m_hourTexture, &m_minuteTexture}) {
    if (*texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(*texture);
    *texture = nullptr;
  }
}

void UIComponentAnalogClock::SetTextures(MxpUITexture* face, MxpUITexture* hourHand, MxpUITexture* minuteHand) {
  if (m_face == nullptr || m_hourHand == nullptr || m_minuteHand == nullptr) return;
  // Has to run before the fields are overwritten, or the references of the previous textures would
  // be lost.
  DropTextures();
  m_faceTexture = face;
  m_hourTexture = hourHand;
  m_minuteTexture = minuteHand;
  m_face->SetTexture(face, GL_MODULATE);
  m_hourHand->SetTexture(hourHand, GL_MODULATE);
  m_minuteHand->SetTexture(minuteHand, GL_MODULATE);
}

void UIComponentAnalogClock::SetSize(MxpFixed width, MxpFixed height) {
  if (width != 0 && height != 0) {
    if (m_face != nullptr) m_face->SetSize(width, height);
    MxpUINode::SetSize(width, height);
  } else {
    MxpSize size;
    if (m_face != nullptr) m_face->GetTextureSize(&size);
    const MxpFixed w = MxpIntToFixed(size.cx);
    const MxpFixed h = MxpIntToFixed(size.cy);
    if (m_face != nullptr) m_face->SetSize(w, h);
    MxpUINode::SetSize(w, h);
  }
  // The 64-bit type keeps the products by 6 and 8 below from overflowing on a large width. A clock
  // 200 wide and 160 high gets an hour hand of 60, a minute hand of 80 and a thickness of 10.
  const int64_t halfWidth = m_width / 2;
  const MxpFixed thickness = m_height / 16;
  if (m_hourHand != nullptr) m_hourHand->SetSize(MxpFixedSaturate(halfWidth * 6 / 10), thickness);
  if (m_minuteHand != nullptr) m_minuteHand->SetSize(MxpFixedSaturate(halfWidth * 8 / 10), thickness);
  // The centre moves with the size unless the clock is centred on its
  // position.
  PlaceSprites();
}

void UIComponentAnalogClock::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  PlaceSprites();
}

// Finds the clock's centre relative to its own position from the stored size and alignment, so
// both must be up to date first. With a width of 200, left alignment gives x = 100, right gives
// -100 and neither gives 0.
void UIComponentAnalogClock::PlaceSprites() {
  MxpFixed x = 0;
  MxpFixed y = 0;
  if (m_alignment & kAlignLeft) {
    x = m_width / 2;
  } else if (m_alignment & kAlignRight) {
    x = -(m_width / 2);
  }
  if (m_alignment & kAlignTop) {
    y = m_height / 2;
  } else if (m_alignment & kAlignBottom) {
    y = -(m_height / 2);
  }
  for (MxpUINodeSprite* sprite : {m_face, m_hourHand, m_minuteHand}) {
    if (sprite != nullptr) sprite->SetPosition(x, y, 0);
  }
}

int UIComponentAnalogClock::HourHandDegrees(int hour, int minute) {
  const double hours = static_cast<double>(minute) / 60.0 + static_cast<double>(hour % 12);
  return static_cast<int>(270.0 - (12.0 - hours) * 30.0);
}

// Six degrees a minute from the quarter hour: minute 0 gives -90, 15 gives 0 and 45 gives 180.
int UIComponentAnalogClock::MinuteHandDegrees(int minute) { return (minute - 15) * 6; }

void UIComponentAnalogClock::CollectDrawList(MxpUINode** heads) {
  const plat::LocalTime now = plat::Clock::Get().LocalNow();
  // The hands move with the minute: the pass that shows the next one.
  MxpFrameScheduler::RequestPassWithin(static_cast<uint32_t>((59 - now.second % 60) * 1000 + (1000 - now.millisecond % 1000)));
  if (m_hourHand != nullptr) m_hourHand->SetRotation(MxpIntToFixed(HourHandDegrees(now.hour, now.minute)));
  if (m_minuteHand != nullptr) m_minuteHand->SetRotation(MxpIntToFixed(MinuteHandDegrees(now.minute)));
  // Comes after the rotations so that this pass already collects the hands at the current time.
  MxpUINode::CollectDrawList(heads);
}

void UIComponentAnalogClock::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  for (MxpUINodeSprite* sprite : {m_face, m_hourHand, m_minuteHand}) {
    if (sprite != nullptr) sprite->SetLayer(layer);
  }
}

void UIComponentAnalogClock::SetAlpha(MxpFixed alpha) {
  for (MxpUINodeSprite* sprite : {m_face, m_hourHand, m_minuteHand}) {
    if (sprite != nullptr) sprite->SetAlpha(alpha);
  }
}

void UIComponentAnalogClock::Release() {
  if (DeferRelease()) return;
  // Needs the sprite pointers, so it runs before they are cleared; the sprites themselves, being
  // children, are left to the base Release.
  DropTextures();
  m_face = m_hourHand = m_minuteHand = nullptr;
  MxpUIComponent::Release();
}
