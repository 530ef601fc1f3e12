// The node that draws: an axis-aligned quad of the node's size, placed by
// its alignment, with a colour per corner and zero, one or several textures
// (a texture with its alpha mask, several layers, or the regions of a
// composite texture).
#pragma once

#include <GLES/gl.h>

#include <array>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Engine/MxpUIDamage.h"
#include "Source/Engine/MxpUINode.h"

class MxpUITexture;
struct MxpUITextureRegion;

struct MxpUIQuad {
  GLushort indices[4] = {1, 2, 0, 3};
  // Top-left, top-right, bottom-right, bottom-left; x, y, z each.
  MxpFixed vertices[12] = {};
};

struct MxpSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

class MxpUINodeSprite : public MxpUINode {
 public:
  // Corner numbers of SetVertexColor.
  static constexpr int kCornerTopLeft = 0;
  static constexpr int kCornerTopRight = 1;
  static constexpr int kCornerBottomLeft = 2;
  static constexpr int kCornerBottomRight = 3;

  // drawLock, when given, is held for the whole of Draw (not owned).
  MxpUINodeSprite(MxpUIEngine* engine, plat::CriticalSection* drawLock);

  void Draw() override;
  void DescribeDraw(MxpUIDamage* damage) override;
  void Release() override;

  void SetColor(MxpFixed r, MxpFixed g, MxpFixed b, MxpFixed a);
  void SetAlpha(MxpFixed a);
  MxpFixed GetAlpha() const { return m_colors[3]; }
  void SetVertexColor(int corner, MxpFixed r, MxpFixed g, MxpFixed b, MxpFixed a);
  // RGBA per vertex in vertex order (top-left, top-right, bottom-right,
  // bottom-left).
  const MxpFixed* GetVertexColors() const { return m_colors; }
  void SetTexCoords(MxpFixed uLeft, MxpFixed vTop, MxpFixed uRight, MxpFixed vBottom);
  std::array<MxpFixed, 8> GetTexCoords() const;
  // Take effect at the next SetTexture.
  void SetFlipX(bool flip);
  void SetFlipY(bool flip);
  void SetDrawUntextured(bool draw);
  // Replaces the texture list (the textures in it are not released) with
  // texture; a sprite of size 0 takes the texture's size. The sprite owns
  // its textures.
  bool SetTexture(MxpUITexture* texture, GLint envMode = GL_MODULATE);
  void AddTexture(MxpUITexture* texture, GLint envMode);
  void GetTextureSize(MxpSize* out) const;
  MxpUITexture* GetTexture(int i) const;
  int GetTextureCount() const { return static_cast<int>(m_textures.size()); }

  // Corner colours of a region of a composite texture of width x height,
  // interpolated from the top-left, top-right and bottom-left colours.
  void InterpolateColors(int32_t x, int32_t y, int32_t width, int32_t height, int32_t totalWidth,
                         int32_t totalHeight, MxpFixed* out) const;

 protected:
  ~MxpUINodeSprite() override = default;

 private:
  struct TextureLayer {
    MxpUITexture* texture;
    GLint envMode;
  };

  void LayOutQuad();
  // Appends what the drawing depends on; returns its hash.
  uint64_t AppendRecord(std::vector<int32_t>* words) const;
  // The view box of the quad and of the regions it draws.
  void AddViewBox(const MxpFixed* vertices, MxpUIDamage::Box* box) const;
  // A region of the composite texture placed in the quad; false when it
  // draws nothing.
  bool RegionVertices(const MxpUITextureRegion* region, MxpFixed sx, MxpFixed sy, MxpFixed* vertices) const;
  void DrawQuad(const MxpFixed* vertices);
  // The colour alone, drawn through the engine's white texture.
  void DrawUntextured();
  void DrawSingle();
  void DrawMultiTexture();
  void DrawRegions();

  MxpUIQuad m_quad;
  MxpFixed m_colors[16];
  MxpFixed m_texCoords[8];
  std::vector<std::array<MxpFixed, 8>> m_extraTexCoords;
  plat::CriticalSection* m_drawLock;
  std::vector<TextureLayer> m_textures;
  bool m_flipX = false;
  bool m_flipY = false;
  bool m_drawUntextured = true;
  // Hash of the record given at the frame's description, checked when the
  // frame draws the node (another thread may change it in between).
  uint64_t m_describedHash = 0;
};
