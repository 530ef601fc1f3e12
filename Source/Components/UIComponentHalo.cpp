/*
 * Keeps two sprites and a content component as children and passes layer, alignment and alpha
 * changes on to whichever of the three exist. The halo itself holds the texture references, so
 * SetTextures and Release both go through DropTextures to give them back. A halo that has no size
 * yet measures itself by its texture, so SetTextures has to come before the first SetSize.
 */
#include "Source/Components/UIComponentHalo.h"

#include <utility>

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Textures/TextureCache.h"

namespace {
MxpUINodeSprite* MakeSprite(MxpUIEngine* engine) {
  auto* sprite = new MxpUINodeSprite(engine, nullptr);
  sprite->SetColor(kMxpFixedOne, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne);
  sprite->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  sprite->SetPosition(0, 0, 0);
  sprite->SetDrawUntextured(false);
  return sprite;
}
}  // namespace

UIComponentHalo::UIComponentHalo(MxpUIEngine* engine)
    : MxpUIComponent(engine), m_onSprite(MakeSprite(engine)), m_offSprite(MakeSprite(engine)) {
  AddChild(m_offSprite);
  AddChild(m_onSprite);
}

void UIComponentHalo::SetContent(MxpUIComponent* content, bool destroy) {
  if (content == m_content) return;
  if (m_content != nullptr) RemoveChild(m_content, destroy);
  m_content = content;
  if (content == nullptr) return;
  AddChild(content);
  // AddChild puts the content last: off, on, content. Swapping places 1 and 2 gives off, content,
  // on; with both sprites present a third child is the content.
  if (GetChildCount() > 2) SwapChildren(1, 2);
}

void UIComponentHalo::DropTextures() {
  // The sprites let go of the textures first, because the cache may free a texture once its count
  // drops.
  if (m_onSprite != nullptr) m_onSprite->SetTexture(nullptr);
  if (m_offSprite != nullptr) m_offSprite->SetTexture(nullptr);
  TextureCache* cache = TextureCache::GetInstance();
  if (m_onTexture != nullptr) cache->DecreaseRefCountInCache(m_onTexture);
  if (m_offTexture != nullptr) cache->DecreaseRefCountInCache(m_offTexture);
  m_onTexture = nullptr;
  m_offTexture = nullptr;
}

void UIComponentHalo::SetTextures(MxpUITexture* on, MxpUITexture* off) {
  // If the same texture is set again, the reference just handed over keeps it in the cache while
  // the old one is given back.
  DropTextures();
  m_onTexture = on;
  m_offTexture = off;
  const std::pair<MxpUINodeSprite*, MxpUITexture*> parts[] = {{m_onSprite, on}, {m_offSprite, off}};
  for (const auto& [sprite, texture] : parts) {
    if (sprite == nullptr) continue;
    sprite->SetTexture(texture, GL_MODULATE);
    if (texture != nullptr) {
      sprite->SetFlags(kFlagVisible, false);
    } else {
      sprite->ClearFlags(kFlagVisible, false);
    }
  }
}

void UIComponentHalo::RemoveChild(MxpUINode* child, bool release) {
  // Content taken out (or released) elsewhere is forgotten with it.
  if (child != nullptr && child == m_content) m_content = nullptr;
  MxpUIComponent::RemoveChild(child, release);
}

bool UIComponentHalo::HitTest(const MxpPoint* screenPoint) {
  return m_content != nullptr && m_content->HitTest(screenPoint);
}

void UIComponentHalo::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_onSprite != nullptr) m_onSprite->SetLayer(layer);
  if (m_offSprite != nullptr) m_offSprite->SetLayer(layer);
  if (m_content != nullptr) m_content->SetLayer(layer);
}

void UIComponentHalo::SetSize(MxpFixed width, MxpFixed height) {
  if (m_onSprite == nullptr || m_offSprite == nullptr) {
    MxpUINode::SetSize(width, height);
    return;
  }
  // The test is on the halo's present size, not on the arguments. With a 64 by 32 texture the
  // first SetSize to 100 by 50 pixels gives 64 by 32, and a second one gives 100 by 50.
  if (m_width == 0 || m_height == 0) {
    MxpUITexture* texture = m_onTexture != nullptr ? m_onTexture : m_offTexture;
    width = texture != nullptr ? MxpIntToFixed(texture->GetWidth()) : 0;
    height = texture != nullptr ? MxpIntToFixed(texture->GetHeight()) : 0;
  }
  m_onSprite->SetSize(width, height);
  m_offSprite->SetSize(width, height);
  MxpUINode::SetSize(width, height);
}

void UIComponentHalo::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  if (m_onSprite != nullptr) m_onSprite->SetAlignment(flags);
  if (m_offSprite != nullptr) m_offSprite->SetAlignment(flags);
  if (m_content != nullptr) m_content->SetAlignment(flags);
}

void UIComponentHalo::SetAlpha(MxpFixed alpha) {
  if (m_onSprite != nullptr) m_onSprite->SetAlpha(alpha);
  if (m_offSprite != nullptr) m_offSprite->SetAlpha(alpha);
  if (m_content != nullptr) m_content->SetAlpha(alpha);
}

void UIComponentHalo::Release() {
  if (DeferRelease()) return;
  // The textures go before the sprite pointers are cleared, since DropTextures detaches them
  // through those pointers.
  DropTextures();
  m_content = nullptr;
  m_onSprite = nullptr;
  m_offSprite = nullptr;
  MxpUIComponent::Release();
}
