/*
 * Lends one cached texture to one sprite while the component itself keeps the cache reference.
 * Sprite and texture may arrive in either order: whichever setter runs second joins the two. A
 * texture is taken off the sprite before its reference goes back to the cache or the sprite is let
 * go.
 */
#include "Source/Components/MxpUIComponentImage.h"

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Textures/TextureCache.h"

MxpUIComponentImage::MxpUIComponentImage(MxpUIEngine* engine) : MxpUIComponent(engine) {}

void MxpUIComponentImage::SetSprite(MxpUINodeSprite* sprite) {
  // Without this return, setting the current sprite again would release it while m_sprite still
  // points to it.
  if (sprite == m_sprite) return;
  MxpUINodeSprite* old = m_sprite;
  m_sprite = sprite;
  if (old != nullptr) {
    // The cached texture stays with the image, not with the old sprite.
    old->SetTexture(nullptr);
    if (old->GetParent() == this) {
      RemoveChild(old, true);
    } else {
      old->Release();
    }
  }
  if (sprite == nullptr) return;
  sprite->SetDrawUntextured(false);
  if (m_texture != nullptr) sprite->SetTexture(m_texture, GL_MODULATE);
}

void MxpUIComponentImage::SetTexture(MxpUITexture* texture) {
  MxpUITexture* old = m_texture;
  if (m_sprite != nullptr) m_sprite->SetTexture(nullptr);
  m_texture = texture;
  // When the same texture is passed again, this gives back one of the two references then held;
  // the other stays with m_texture.
  if (old != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(old);
  if (m_sprite != nullptr && texture != nullptr) m_sprite->SetTexture(texture, GL_MODULATE);
}

void MxpUIComponentImage::SetFlipHorizontal(bool flip) {
  if (m_sprite == nullptr) return;
  m_sprite->SetFlipX(flip);
  // Flips take effect when the texture is set.
  if (m_sprite->GetTexture(0) != nullptr) m_sprite->SetTexture(m_sprite->GetTexture(0), GL_MODULATE);
}

void MxpUIComponentImage::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_sprite != nullptr) m_sprite->SetLayer(layer);
}

void MxpUIComponentImage::SetSize(MxpFixed width, MxpFixed height) {
  if (m_sprite == nullptr) {
    MxpUINode::SetSize(width, height);
    return;
  }
  // One zero is enough to drop both arguments: (100, 0) gives the texture's full size, not a width
  // of 100.
  if (width == 0 || height == 0) {
    MxpSize size;
    m_sprite->GetTextureSize(&size);
    width = MxpIntToFixed(size.cx);
    height = MxpIntToFixed(size.cy);
  }
  m_sprite->SetSize(width, height);
  MxpUINode::SetSize(width, height);
}

void MxpUIComponentImage::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  if (m_sprite != nullptr) m_sprite->SetAlignment(flags);
}

void MxpUIComponentImage::SetAlpha(MxpFixed alpha) {
  if (m_sprite != nullptr) m_sprite->SetAlpha(alpha);
}

void MxpUIComponentImage::Release() {
  if (DeferRelease()) return;
  if (m_sprite != nullptr) m_sprite->SetTexture(nullptr);
  if (m_texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(m_texture);
  m_texture = nullptr;
  MxpUINodeSprite* sprite = m_sprite;
  m_sprite = nullptr;
  // A sprite that is a child here is left to the base Release, so releasing it now would do so
  // twice.
  if (sprite != nullptr && sprite->GetParent() != this) sprite->Release();
  MxpUIComponent::Release();
}
