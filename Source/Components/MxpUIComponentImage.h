// Shows one texture: a component with one sprite and one texture-cache
// reference. The component factory makes the sprite, and adds it as a child
// once the texture is loaded; until then the image draws nothing.
#pragma once

#include <cstdint>

#include "Source/Components/MxpUIComponent.h"

class MxpUINodeSprite;
class MxpUITexture;

class MxpUIComponentImage : public MxpUIComponent {
 public:
  explicit MxpUIComponentImage(MxpUIEngine* engine);

  // Takes the sprite (owned from then on) without adding it as a child; a
  // sprite set before is released. The sprite draws nothing without a
  // texture.
  void SetSprite(MxpUINodeSprite* sprite);
  MxpUINodeSprite* GetSprite() const { return m_sprite; }
  // The caller hands over one cache reference with the texture (may be
  // null); the previous texture goes back to the cache. The sprite shows
  // the new one.
  void SetTexture(MxpUITexture* texture);
  MxpUITexture* GetTexture() const { return m_texture; }
  void SetFlipHorizontal(bool flip);

  void SetLayer(int layer) override;
  // Both non-zero: the image and its sprite get that size; otherwise both
  // take the texture's size. Without a sprite only the size is stored.
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  // Passed to the sprite; the image keeps no alpha of its own.
  void SetAlpha(MxpFixed alpha) override;
  // Gives the texture back and releases the sprite also when it never
  // became a child.
  void Release() override;

 protected:
  ~MxpUIComponentImage() override = default;

  MxpUINodeSprite* m_sprite = nullptr;
  MxpUITexture* m_texture = nullptr;
};
