// A clock face with an hour and a minute hand, each a sprite; the hands are
// turned every frame from the local time. The hands turn about their left
// end, which lies at the clock's centre. The three textures are texture-cache
// references, given back when the clock drops them.
#pragma once

#include "Source/Components/MxpUIComponent.h"

class MxpUINodeSprite;
class MxpUITexture;

class UIComponentAnalogClock : public MxpUIComponent {
 public:
  explicit UIComponentAnalogClock(MxpUIEngine* engine);

  // Each texture is one cache reference handed over by the caller (null for
  // none); the previous ones go back to the cache. Nothing happens unless
  // all three sprites exist.
  virtual void SetTextures(MxpUITexture* face, MxpUITexture* hourHand, MxpUITexture* minuteHand);

  // A size of 0 takes the face texture's size. The hands are 0.6 and 0.8 of
  // half the width long and a sixteenth of the height thick.
  void SetSize(MxpFixed width, MxpFixed height) override;
  // Also places the sprites at the clock's centre.
  void SetAlignment(uint32_t flags) override;
  void CollectDrawList(MxpUINode** heads) override;
  void SetLayer(int layer) override;
  // Passed to the three sprites only.
  void SetAlpha(MxpFixed alpha) override;
  void Release() override;

  MxpUINodeSprite* GetFaceSprite() const { return m_face; }
  MxpUINodeSprite* GetHourHandSprite() const { return m_hourHand; }
  MxpUINodeSprite* GetMinuteHandSprite() const { return m_minuteHand; }

  // Rotations in whole degrees: 0 points right, 90 down, -90 up.
  static int HourHandDegrees(int hour, int minute);
  static int MinuteHandDegrees(int minute);

 protected:
  ~UIComponentAnalogClock() override = default;

 private:
  void PlaceSprites();
  void DropTextures();

  MxpUINodeSprite* m_face = nullptr;
  MxpUINodeSprite* m_hourHand = nullptr;
  MxpUINodeSprite* m_minuteHand = nullptr;
  MxpUITexture* m_faceTexture = nullptr;
  MxpUITexture* m_hourTexture = nullptr;
  MxpUITexture* m_minuteTexture = nullptr;
};
