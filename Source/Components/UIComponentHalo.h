// Frames another component (its content, typically a button) with an "on"
// and an "off" image, so that a glow or a frame can be drawn around it. Hit
// tests are the content's; layer, alignment and alpha go to every part.
// Children in order: the off sprite, the content, the on sprite.
#pragma once

#include <cstdint>

#include "Source/Components/MxpUIComponent.h"

class MxpUINodeSprite;
class MxpUITexture;

class UIComponentHalo : public MxpUIComponent {
 public:
  explicit UIComponentHalo(MxpUIEngine* engine);

  // The previous content is removed from the children, and released when
  // `destroy` is set; the new one (may be null) becomes a child between the
  // two sprites. Setting the current content again changes nothing.
  void SetContent(MxpUIComponent* content, bool destroy);
  MxpUIComponent* GetContent() const { return m_content; }
  // The caller hands over one cache reference with each texture (either may
  // be null); the previous ones go back to the cache. A sprite without a
  // texture is hidden.
  void SetTextures(MxpUITexture* on, MxpUITexture* off);
  MxpUINodeSprite* GetOnSprite() const { return m_onSprite; }
  MxpUINodeSprite* GetOffSprite() const { return m_offSprite; }

  // Removing the content forgets it.
  void RemoveChild(MxpUINode* child, bool release) override;
  // The content's hit test; false without content.
  bool HitTest(const MxpPoint* screenPoint) override;
  void SetLayer(int layer) override;
  // While the halo has no size it takes the on texture's size (the off
  // texture's without an on texture) and ignores the arguments.
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  // Both sprites and the content; the halo keeps no alpha of its own.
  void SetAlpha(MxpFixed alpha) override;
  void Release() override;

 protected:
  ~UIComponentHalo() override = default;

  void DropTextures();

  MxpUINodeSprite* m_onSprite;
  MxpUINodeSprite* m_offSprite;
  MxpUITexture* m_onTexture = nullptr;
  MxpUITexture* m_offTexture = nullptr;
  MxpUIComponent* m_content = nullptr;
};
