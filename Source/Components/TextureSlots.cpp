/*
 * Swaps the texture in one slot of an array while keeping one cache reference per filled slot.
 * Sprites let go of the old texture before its reference is returned, so none of those listed
 * still shows a texture the cache may drop.
 */
#include "Source/Components/TextureSlots.h"

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"

void SetSlotTexture(MxpUITexture** slots, int count, int slot, MxpUITexture* texture,
                    std::initializer_list<MxpUINodeSprite*> sprites) {
  TextureCache* cache = TextureCache::GetInstance();
  if (slot < 0 || slot >= count) {
    MXP_LOG_ERROR("Texture index is wrong\n");
    if (texture != nullptr) cache->DecreaseRefCountInCache(texture);
    return;
  }
  MxpUITexture* old = slots[slot];
  slots[slot] = texture;
  if (old == nullptr) return;
  if (old != texture) {
    for (MxpUINodeSprite* sprite : sprites) {
      if (sprite != nullptr && sprite->GetTexture(0) == old) sprite->SetTexture(nullptr);
    }
  }
  cache->DecreaseRefCountInCache(old);
}
