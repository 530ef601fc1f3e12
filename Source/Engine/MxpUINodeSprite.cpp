/*
 * Places a quad in the node's own space from its size and alignment, and draws it with OpenGL ES
 * 1.x client arrays. Setters store state and mark the scene changed; the GL work happens in Draw.
 * DescribeDraw comes first in a tracked frame: it lays out the quad, appends the drawing state to
 * the damage record and keeps a hash of it. Draw lays out again, compares the hash and picks one
 * of four paths by the texture list. DescribeDraw and Draw take the optional draw lock themselves,
 * the setters do not.
 */
#include "Source/Engine/MxpUINodeSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUITexture.h"

namespace {
// Vertex index of each corner number (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right); vertices run top-left, top-right, bottom-right, bottom-left.
constexpr int kCornerVertex[4] = {0, 1, 3, 2};

// Rounded to a whole pixel.
MxpFixed RoundToPixel(int64_t v) {
  // Adding half a pixel and shifting right rounds down from there, so halves go towards positive
  // infinity for both signs: 1.5 becomes 2 and -1.5 becomes -1.
  return MxpFixedSaturate(((v + kMxpFixedOne / 2) >> 16) * kMxpFixedOne);
}

// Writes x, y, z per vertex with z at 0. RegionVertices reads the quad's edges back from elements
// 0, 1, 3 and 7, so this order must not change.
void SetRect(MxpFixed* vertices, MxpFixed left, MxpFixed top, MxpFixed right, MxpFixed bottom) {
  const MxpFixed v[12] = {left, top, 0, right, top, 0, right, bottom, 0, left, bottom, 0};
  std::memcpy(vertices, v, sizeof v);
}

// Writes u, v pairs in the same vertex order as SetRect. Passing a left value larger than the
// right one mirrors the picture, which is how the flips are done.
void SetCoords(MxpFixed* coords, MxpFixed uLeft, MxpFixed vTop, MxpFixed uRight, MxpFixed vBottom) {
  const MxpFixed c[8] = {uLeft, vTop, uRight, vTop, uRight, vBottom, uLeft, vBottom};
  std::memcpy(coords, c, sizeof c);
}
}  // namespace

MxpUINodeSprite::MxpUINodeSprite(MxpUIEngine* engine, plat::CriticalSection* drawLock)
    : MxpUINode(engine), m_drawLock(drawLock) {
  m_alignment = kAlignCenter;
  m_width = 0;
  m_height = 0;
  // Full white with full alpha leaves a texture unchanged when it is modulated by the vertex
  // colours.
  std::fill(std::begin(m_colors), std::end(m_colors), kMxpFixedOne);
  SetCoords(m_texCoords, 0, 0, kMxpFixedOne, kMxpFixedOne);
  SetFlags(kFlagDraws, false);
}

void MxpUINodeSprite::Release() {
  // When the release is deferred nothing is torn down yet, so the textures stay usable until the
  // later call.
  if (DeferRelease()) return;
  for (const TextureLayer& layer : m_textures) {
    // The sprite owns its layers and this deletes the texture record, so a texture may stand in
    // one layer of one sprite at a time. The cells of a composite are not released with it.
    if (layer.texture != nullptr) layer.texture->Release();
  }
  m_textures.clear();
  m_extraTexCoords.clear();
  MxpUINode::Release();
}

void MxpUINodeSprite::SetColor(MxpFixed r, MxpFixed g, MxpFixed b, MxpFixed a) {
  // The four vertices are compared one by one because SetVertexColor may have made them differ; an
  // unchanged colour costs no redraw.
  bool same = true;
  for (int v = 0; v < 4; ++v) {
    same = same && m_colors[v * 4 + 0] == r && m_colors[v * 4 + 1] == g && m_colors[v * 4 + 2] == b &&
           m_colors[v * 4 + 3] == a;
  }
  if (same) return;
  for (int v = 0; v < 4; ++v) {
    m_colors[v * 4 + 0] = r;
    m_colors[v * 4 + 1] = g;
    m_colors[v * 4 + 2] = b;
    m_colors[v * 4 + 3] = a;
  }
  SetSceneChanged(true);
}

void MxpUINodeSprite::SetAlpha(MxpFixed a) {
  if (m_colors[3] == a && m_colors[7] == a && m_colors[11] == a && m_colors[15] == a) return;
  for (int v = 0; v < 4; ++v) m_colors[v * 4 + 3] = a;
  SetSceneChanged(true);
}

void MxpUINodeSprite::SetVertexColor(int corner, MxpFixed r, MxpFixed g, MxpFixed b, MxpFixed a) {
  if (corner < 0 || corner >= 4) return;
  // Colours are stored in vertex order, not corner order: corner 2 (bottom-left) is vertex 3, so
  // its colour starts at m_colors[12].
  MxpFixed* c = &m_colors[kCornerVertex[corner] * 4];
  if (c[0] == r && c[1] == g && c[2] == b && c[3] == a) return;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  SetSceneChanged(true);
}

// Sets the coordinates of the first layer as given, without regard to the flips. The next
// SetTexture with a texture overwrites them, and the regions of a composite compute their own
// instead.
void MxpUINodeSprite::SetTexCoords(MxpFixed uLeft, MxpFixed vTop, MxpFixed uRight, MxpFixed vBottom) {
  MxpFixed coords[8];
  std::copy(std::begin(m_texCoords), std::end(m_texCoords), coords);
  SetCoords(m_texCoords, uLeft, vTop, uRight, vBottom);
  if (std::equal(std::begin(m_texCoords), std::end(m_texCoords), coords)) return;
  SetSceneChanged(true);
}

std::array<MxpFixed, 8> MxpUINodeSprite::GetTexCoords() const {
  std::array<MxpFixed, 8> out;
  std::copy(std::begin(m_texCoords), std::end(m_texCoords), out.begin());
  return out;
}

// For a plain texture the flag is read when SetTexture computes the coordinates. DrawRegions and
// RegionVertices read it at each draw, so a composite texture turns over at once.
void MxpUINodeSprite::SetFlipX(bool flip) {
  if (flip == m_flipX) return;
  m_flipX = flip;
  SetSceneChanged(true);
}

void MxpUINodeSprite::SetFlipY(bool flip) {
  if (flip == m_flipY) return;
  m_flipY = flip;
  SetSceneChanged(true);
}

void MxpUINodeSprite::SetDrawUntextured(bool draw) {
  if (draw == m_drawUntextured) return;
  m_drawUntextured = draw;
  SetSceneChanged(true);
}

bool MxpUINodeSprite::SetTexture(MxpUITexture* texture, GLint envMode) {
  // The list is dropped without releasing its textures, so a caller that replaces one has to keep
  // its own pointer to give it back. With null the sprite has no layers left and draws its colour
  // alone, if m_drawUntextured is set.
  m_textures.clear();
  // The extra coordinate records belong to the layers just dropped.
  m_extraTexCoords.clear();
  if (texture != nullptr) {
    const MxpFixed u = texture->GetUExtent();
    const MxpFixed v = texture->GetVExtent();
    // The extents stop at the edge of the image, before the padding. An image 96 wide in a texture
    // 128 wide has u = 0.75, so u runs from 0 to 0.75, or from 0.75 to 0 when flipped.
    SetCoords(m_texCoords, m_flipX ? u : 0, m_flipY ? v : 0, m_flipX ? 0 : u, m_flipY ? 0 : v);
    // One missing dimension replaces both: a sprite of 100 x 0 given a 64 x 32 texture becomes 64
    // x 32.
    if (m_width == 0 || m_height == 0) {
      m_width = MxpIntToFixed(texture->GetWidth());
      m_height = MxpIntToFixed(texture->GetHeight());
    }
    m_textures.push_back({texture, envMode});
  }
  SetSceneChanged(true);
  return true;
}

void MxpUINodeSprite::AddTexture(MxpUITexture* texture, GLint envMode) {
  if (texture == nullptr) {
    SetSceneChanged(true);
    return;
  }
  // The first layer goes through SetTexture, which applies the flips and may set the size. Later
  // layers take their plain extents and leave the size alone.
  if (m_textures.empty()) {
    SetTexture(texture, envMode);
    return;
  }
  std::array<MxpFixed, 8> coords;
  SetCoords(coords.data(), 0, 0, texture->GetUExtent(), texture->GetVExtent());
  // Pushed together with the layer: entry i - 1 here belongs to layer i, as DrawMultiTexture
  // expects. Layer 0 uses m_texCoords.
  m_extraTexCoords.push_back(coords);
  m_textures.push_back({texture, envMode});
  SetSceneChanged(true);
}

void MxpUINodeSprite::GetTextureSize(MxpSize* out) const {
  if (out == nullptr) return;
  if (m_textures.empty() || m_textures[0].texture == nullptr) {
    *out = MxpSize();
    return;
  }
  // The sizes are unsigned; a value above INT32_MAX would turn negative without the limit.
  out->cx = static_cast<int32_t>(std::min<uint32_t>(m_textures[0].texture->GetWidth(), INT32_MAX));
  out->cy = static_cast<int32_t>(std::min<uint32_t>(m_textures[0].texture->GetHeight(), INT32_MAX));
}

MxpUITexture* MxpUINodeSprite::GetTexture(int i) const {
  if (i < 0 || i >= static_cast<int>(m_textures.size())) return nullptr;
  return m_textures[static_cast<size_t>(i)].texture;
}

// The node's origin is the point the alignment refers to. A width of 100 spans 0 to 100 when
// left-aligned, -50 to 50 when centred and -100 to 0 otherwise. Left and top are tested first, so
// they win over a centre bit. The result goes into m_quad, which the drawing methods and
// RegionVertices read, so this has to run before them.
void MxpUINodeSprite::LayOutQuad() {
  const MxpFixed w = m_width;
  const MxpFixed h = m_height;
  MxpFixed left, right, top, bottom;
  if (m_alignment & kAlignLeft) {
    left = 0;
    right = w;
  } else if (m_alignment & kAlignHCenter) {
    // Both halves use the same shifted value, so the quad stays symmetric; an odd raw width loses
    // 1/65536 of a unit.
    left = -(w >> 1);
    right = w >> 1;
  } else {
    // Negated in 64 bits because the smallest 32-bit value has no positive counterpart.
    left = MxpFixedSaturate(-static_cast<int64_t>(w));
    right = 0;
  }
  if (m_alignment & kAlignTop) {
    top = 0;
    bottom = h;
  } else if (m_alignment & kAlignVCenter) {
    top = -(h >> 1);
    bottom = h >> 1;
  } else {
    top = MxpFixedSaturate(-static_cast<int64_t>(h));
    bottom = 0;
  }
  SetRect(m_quad.vertices, left, top, right, bottom);
}

void MxpUINodeSprite::DrawQuad(const MxpFixed* vertices) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FIXED, 0, vertices);
  // The index order 1, 2, 0, 3 makes a strip of two triangles that share the diagonal from
  // top-left to bottom-right. GL keeps the array pointers and reads them during this call, so the
  // arrays passed in must live until it returns.
  glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, m_quad.indices);
}

void MxpUINodeSprite::DescribeDraw(MxpUIDamage* damage) {
  if (m_drawLock != nullptr) m_drawLock->lock();
  LayOutQuad();
  std::vector<int32_t>& words = damage->BeginNode(this);
  m_describedHash = AppendRecord(&words);
  MxpUIDamage::Box box;
  AddViewBox(m_quad.vertices, &box);
  // The same test by which Draw chooses DrawRegions. Regions are rounded to pixels and may reach
  // past the quad, so their boxes are added to the quad's own.
  if (m_textures.size() == 1 && m_textures[0].texture != nullptr && m_textures[0].texture->GetMaskId() == 0 &&
      m_textures[0].texture->GetRegionCount() > 0) {
    const MxpUITexture* composite = m_textures[0].texture;
    if (composite->GetWidth() != 0 && composite->GetHeight() != 0) {
      // A 16.16 size divided by whole pixels gives a 16.16 scale: 200.0 over 100 pixels is 2.0. It
      // must be computed as in DrawRegions, or the described box would not match what is drawn.
      const MxpFixed sx = MxpFixedSaturate(m_width / static_cast<int64_t>(composite->GetWidth()));
      const MxpFixed sy = MxpFixedSaturate(m_height / static_cast<int64_t>(composite->GetHeight()));
      MxpFixed vertices[12];
      for (int i = 0; i < composite->GetRegionCount(); ++i) {
        if (RegionVertices(composite->GetRegion(i), sx, sy, vertices)) AddViewBox(vertices, &box);
      }
    }
  }
  damage->EndNode(box);
  if (m_drawLock != nullptr) m_drawLock->unlock();
}

uint64_t MxpUINodeSprite::AppendRecord(std::vector<int32_t>* words) const {
  // The vector may already hold other records, so the hash starts at this one's first word.
  const size_t start = words->size();
  words->insert(words->end(), m_world, m_world + 16);
  words->insert(words->end(), m_quad.vertices, m_quad.vertices + 12);
  words->insert(words->end(), m_colors, m_colors + 16);
  words->insert(words->end(), m_texCoords, m_texCoords + 8);
  words->push_back((m_flipX ? 1 : 0) | (m_flipY ? 2 : 0) | (m_drawUntextured ? 4 : 0));
  // Counts go in ahead of the lists they describe, so that lists of different lengths cannot
  // produce the same words by running into each other.
  words->push_back(static_cast<int32_t>(m_textures.size()));
  for (const TextureLayer& layer : m_textures) {
    const MxpUITexture* texture = layer.texture;
    words->push_back(layer.envMode);
    if (texture == nullptr) {
      words->push_back(0);
      continue;
    }
    // The serial changes with an upload even when GL hands out the same id again, so a new picture
    // under an old id still changes the record.
    words->push_back(static_cast<int32_t>(texture->GetSerial()));
    words->push_back(static_cast<int32_t>(texture->GetWidth()));
    words->push_back(static_cast<int32_t>(texture->GetHeight()));
    words->push_back(texture->GetRegionCount());
    for (int i = 0; i < texture->GetRegionCount(); ++i) {
      const MxpUITextureRegion* region = texture->GetRegion(i);
      // Cells are recorded with their own serials, because uploading a cell leaves the serial of
      // the composite as it was.
      const MxpUITexture* cell = region->texture;
      const int32_t cellWords[] = {region->x,
                                   region->y,
                                   region->width,
                                   region->height,
                                   cell != nullptr ? static_cast<int32_t>(cell->GetSerial()) : 0,
                                   cell != nullptr ? static_cast<int32_t>(cell->GetWidth()) : 0,
                                   cell != nullptr ? static_cast<int32_t>(cell->GetHeight()) : 0,
                                   cell != nullptr ? cell->GetUExtent() : 0,
                                   cell != nullptr ? cell->GetVExtent() : 0};
      words->insert(words->end(), std::begin(cellWords), std::end(cellWords));
    }
  }
  for (const std::array<MxpFixed, 8>& coords : m_extraTexCoords) words->insert(words->end(), coords.begin(), coords.end());
  // FNV-1a over the record.
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = start; i < words->size(); ++i) {
    // Taken as unsigned so that a negative word does not spread its sign into the upper half of
    // the hash.
    hash ^= static_cast<uint32_t>((*words)[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Transforms the four corners by the column-major world matrix and takes their bounds, so a
// rotated quad is covered too. The bottom row is not used.
void MxpUINodeSprite::AddViewBox(const MxpFixed* vertices, MxpUIDamage::Box* box) const {
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (int v = 0; v < 4; ++v) {
    const int64_t x = vertices[v * 3];
    const int64_t y = vertices[v * 3 + 1];
    const int64_t z = vertices[v * 3 + 2];
    // The products of two 16.16 values carry 32 fraction bits and are divided back once; the
    // translation is already 16.16 and is added afterwards.
    const int64_t wx = (static_cast<int64_t>(m_world[0]) * x + static_cast<int64_t>(m_world[4]) * y +
                        static_cast<int64_t>(m_world[8]) * z) / kMxpFixedOne + m_world[12];
    const int64_t wy = (static_cast<int64_t>(m_world[1]) * x + static_cast<int64_t>(m_world[5]) * y +
                        static_cast<int64_t>(m_world[9]) * z) / kMxpFixedOne + m_world[13];
    minX = std::min(minX, wx);
    maxX = std::max(maxX, wx);
    minY = std::min(minY, wy);
    maxY = std::max(maxY, wy);
  }
  // Whole view units, a unit wider on each side for rounding and filtering.
  auto unit = [](int64_t fixed, bool up) {
    // Division truncates towards zero, so negative fractions step down by one to get the floor.
    // With the margin, a box from -1.5 to 10.25 becomes -3 to 12.
    const int64_t whole = fixed >= 0 || fixed % kMxpFixedOne == 0 ? fixed / kMxpFixedOne : fixed / kMxpFixedOne - 1;
    const int64_t v = up ? whole + 2 : whole - 1;
    // Half the 32-bit range on each side keeps the difference of two edges within 32 bits:
    // 1073741823 + 1073741824 is exactly INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  box->Unite({unit(minX, false), unit(minY, false), unit(maxX, true), unit(maxY, true)});
}

void MxpUINodeSprite::Draw() {
  if (m_drawLock != nullptr) m_drawLock->lock();
  LayOutQuad();
  MxpUIEngine* engine = GetEngine();
  if (engine != nullptr && engine->IsTrackingDamage()) {
    // Changed by another thread since the frame was described: the frame
    // may draw it only in part, so the next one is drawn whole.
    static thread_local std::vector<int32_t> scratch;
    // Clearing keeps the capacity, so repeated draws on this thread seldom allocate. The record is
    // rebuilt here for its hash alone.
    scratch.clear();
    if (AppendRecord(&scratch) != m_describedHash) {
      engine->RedrawAllNextFrame();
      SetSceneChanged(true);
    }
  }
  glEnable(GL_DITHER);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FIXED, 0, m_colors);
  if (m_textures.empty()) {
    // A single null layer or a masked texture falls through to DrawMultiTexture. A masked texture
    // is therefore drawn as one picture, even if it has regions.
    if (m_drawUntextured) DrawUntextured();
  } else if (m_textures.size() == 1 && m_textures[0].texture != nullptr && m_textures[0].texture->GetMaskId() == 0) {
    if (m_textures[0].texture->GetRegionCount() > 0) {
      DrawRegions();
    } else {
      DrawSingle();
    }
  } else {
    DrawMultiTexture();
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisable(GL_DITHER);
  if (m_drawLock != nullptr) m_drawLock->unlock();
}

void MxpUINodeSprite::DrawUntextured() {
  MxpUIEngine* engine = GetEngine();
  // Without unit 0 active or the white texture bound, the quad is drawn with its vertex colours
  // and no coordinate array.
  if (engine == nullptr || engine->GetActiveTextureUnit() != 0 || !engine->BindTexture(engine->GetWhiteTexture())) {
    DrawQuad(m_quad.vertices);
    return;
  }
  // Every coordinate samples the one white texel.
  static const MxpFixed kCoords[8] = {};
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FIXED, 0, kCoords);
  DrawQuad(m_quad.vertices);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
}

void MxpUINodeSprite::DrawSingle() {
  MxpUITexture* texture = m_textures[0].texture;
  // A texture not uploaded yet has id 0 and fails to bind; drawing nothing avoids showing a plain
  // coloured rectangle in its place.
  if (!texture->Bind(0)) return;
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FIXED, 0, m_texCoords);
  DrawQuad(m_quad.vertices);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  texture->Unbind();
}

// Gives each layer a texture unit in list order, and a second one to a layer with a mask, then
// draws the quad once. With two units, a masked first layer uses both and a second layer is left
// out.
void MxpUINodeSprite::DrawMultiTexture() {
  MxpUIEngine* engine = GetEngine();
  if (engine == nullptr) return;
  const int maxUnits = engine->GetTextureUnitCount();
  int unit = 0;
  bool bound = false;
  auto useUnit = [&](MxpUITexture* texture, int which, GLint mode, const MxpFixed* coords) {
    engine->SelectTextureUnit(unit);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    if (texture->Bind(which)) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FIXED, 0, coords);
      bound = true;
    } else {
      glDisable(GL_TEXTURE_2D);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // The unit counts as used even when the bind failed, so that the clean-up loop below resets it
    // as well.
    ++unit;
  };
  for (size_t i = 0; i < m_textures.size() && unit < maxUnits; ++i) {
    MxpUITexture* texture = m_textures[i].texture;
    if (texture == nullptr) continue;
    const MxpFixed* coords = i == 0 ? m_texCoords
                             : i - 1 < m_extraTexCoords.size() ? m_extraTexCoords[i - 1].data()
                                                               : m_texCoords;
    useUnit(texture, 0, m_textures[i].envMode, coords);
    if (texture->GetMaskId() != 0 && unit < maxUnits) useUnit(texture, 1, m_textures[i].envMode, coords);
  }
  // With no layer bound the quad would show as plain colour, so it is skipped.
  if (bound) DrawQuad(m_quad.vertices);
  // Unit 0 ends active and client-active; no other unit keeps texturing or
  // a coordinate array that points into this sprite.
  for (int u = unit - 1; u >= 0; --u) {
    engine->SelectTextureUnit(u);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // DrawSingle and DrawRegions set no environment mode and depend on finding GL_MODULATE here.
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  engine->SelectTextureUnit(0);
}

// Treats the colours as a plane through three corners; the bottom-right colour has no influence.
// If alpha falls from 1.0 at the left to 0 at the right of a 100-wide composite, a region at x 25
// of width 50 gets 0.75 on its left and 0.25 on its right.
void MxpUINodeSprite::InterpolateColors(int32_t x, int32_t y, int32_t width, int32_t height, int32_t totalWidth,
                                        int32_t totalHeight, MxpFixed* out) const {
  const float w = totalWidth != 0 ? static_cast<float>(totalWidth) : 1.0f;
  const float h = totalHeight != 0 ? static_cast<float>(totalHeight) : 1.0f;
  const float fx0 = static_cast<float>(x) / w;
  const float fx1 = (static_cast<float>(x) + static_cast<float>(width)) / w;
  const float fy0 = static_cast<float>(y) / h;
  const float fy1 = (static_cast<float>(y) + static_cast<float>(height)) / h;
  const float corners[4][2] = {{fx0, fy0}, {fx1, fy0}, {fx1, fy1}, {fx0, fy1}};
  const MxpFixed* tl = &m_colors[0];
  const MxpFixed* tr = &m_colors[4];
  const MxpFixed* bl = &m_colors[12];
  for (int v = 0; v < 4; ++v) {
    for (int c = 0; c < 4; ++c) {
      // Differences are taken in 64 bits, since two 32-bit values can lie further apart than 32
      // bits hold. The clamp comes before the cast because converting an out-of-range double is
      // undefined.
      const double value = static_cast<double>(tl[c]) + static_cast<double>(tr[c] - static_cast<int64_t>(tl[c])) *
                                                            corners[v][0] +
                           static_cast<double>(bl[c] - static_cast<int64_t>(tl[c])) * corners[v][1];
      out[v * 4 + c] = MxpFixedSaturate(static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
    }
  }
}

bool MxpUINodeSprite::RegionVertices(const MxpUITextureRegion* region, MxpFixed sx, MxpFixed sy,
                                     MxpFixed* vertices) const {
  // A cell without an uploaded colour image is skipped and the vertices are left untouched.
  if (region == nullptr || region->texture == nullptr || region->texture->GetColourId() == 0) return false;
  const MxpFixed quadLeft = m_quad.vertices[0];
  const MxpFixed quadTop = m_quad.vertices[1];
  const MxpFixed quadRight = m_quad.vertices[3];
  const MxpFixed quadBottom = m_quad.vertices[7];
  int64_t left, right, top, bottom;
  // A flip mirrors the place of the cell as well as its picture. In a quad from 0 to 100 at scale
  // 1, a cell at x 10 of width 30 covers 10 to 40, or 60 to 90 when flipped.
  if (m_flipX) {
    right = quadRight - static_cast<int64_t>(region->x) * sx;
    left = right - static_cast<int64_t>(region->width) * sx;
  } else {
    left = quadLeft + static_cast<int64_t>(region->x) * sx;
    right = left + static_cast<int64_t>(region->width) * sx;
  }
  if (m_flipY) {
    bottom = quadBottom - static_cast<int64_t>(region->y) * sy;
    top = bottom - static_cast<int64_t>(region->height) * sy;
  } else {
    top = quadTop + static_cast<int64_t>(region->y) * sy;
    bottom = top + static_cast<int64_t>(region->height) * sy;
  }
  // Edges are rounded, not sizes, so two adjoining cells compute the same edge and leave no gap or
  // overlap.
  SetRect(vertices, RoundToPixel(left), RoundToPixel(top), RoundToPixel(right), RoundToPixel(bottom));
  return true;
}

void MxpUINodeSprite::DrawRegions() {
  MxpUIEngine* engine = GetEngine();
  const MxpUITexture* composite = m_textures[0].texture;
  const int64_t totalWidth = composite->GetWidth();
  const int64_t totalHeight = composite->GetHeight();
  if (engine == nullptr || totalWidth == 0 || totalHeight == 0) return;
  // The division drops a remainder: 100.0 over 3 pixels, times 3, falls 1/65536 short of 100. The
  // rounding in RegionVertices makes up for it.
  const MxpFixed sx = MxpFixedSaturate(m_width / totalWidth);
  const MxpFixed sy = MxpFixedSaturate(m_height / totalHeight);
  bool uniform = true;
  for (int v = 1; v < 4 && uniform; ++v) uniform = std::equal(m_colors, m_colors + 4, m_colors + v * 4);
  MxpFixed regionColors[16];
  MxpFixed vertices[12];
  MxpFixed coords[8];
  for (int i = 0; i < composite->GetRegionCount(); ++i) {
    const MxpUITextureRegion* region = composite->GetRegion(i);
    if (!RegionVertices(region, sx, sy, vertices)) continue;
    MxpUITexture* texture = region->texture;
    // A cell as wide as its image uses the stored extent, which excludes padding. Otherwise the
    // ratio is used: a cell 40 wide over an image 8 wide gets u = 5.0, and the texture's wrap mode
    // decides what shows beyond 1.0.
    const MxpFixed u = static_cast<uint32_t>(region->width) == texture->GetWidth()
                           ? texture->GetUExtent()
                           : MxpFixedDiv(MxpIntToFixed(region->width), MxpIntToFixed(texture->GetWidth()));
    const MxpFixed v = static_cast<uint32_t>(region->height) == texture->GetHeight()
                           ? texture->GetVExtent()
                           : MxpFixedDiv(MxpIntToFixed(region->height), MxpIntToFixed(texture->GetHeight()));
    SetCoords(coords, m_flipX ? u : 0, m_flipY ? v : 0, m_flipX ? 0 : u, m_flipY ? 0 : v);
    if (uniform) {
      glColorPointer(4, GL_FIXED, 0, m_colors);
    } else {
      InterpolateColors(region->x, region->y, region->width, region->height, static_cast<int32_t>(totalWidth),
                        static_cast<int32_t>(totalHeight), regionColors);
      glColorPointer(4, GL_FIXED, 0, regionColors);
    }
    // With a single texture unit the mask is left out and the cell is drawn by its colour image
    // alone.
    const bool masked = texture->GetMaskId() != 0 && engine->GetTextureUnitCount() > 1;
    engine->SelectTextureUnit(0);
    texture->Bind(0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FIXED, 0, coords);
    if (masked) {
      engine->SelectTextureUnit(1);
      texture->Bind(1);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FIXED, 0, coords);
    }
    DrawQuad(vertices);
    // Unbind and the client state act on the active unit, so unit 1 is reset before switching back
    // to unit 0.
    if (masked) {
      texture->Unbind();
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      engine->SelectTextureUnit(0);
    }
    texture->Unbind();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // The pointer may still refer to regionColors, which ends with this call.
  glColorPointer(4, GL_FIXED, 0, m_colors);
}
