// Texture slots of a component: each slot holds one texture-cache
// reference, shown by the component's sprites as its look asks.
#pragma once

#include <initializer_list>

class MxpUINodeSprite;
class MxpUITexture;

// Puts `texture` (with the cache reference the caller hands over) into
// slots[slot] of `count`. The slot's previous texture is taken off the
// sprites that show it and given back to the cache; the same texture again
// gives back only the extra reference. A slot outside the range is logged
// and the texture given back.
void SetSlotTexture(MxpUITexture** slots, int count, int slot, MxpUITexture* texture,
                    std::initializer_list<MxpUINodeSprite*> sprites);
