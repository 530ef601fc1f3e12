/*
 * Keeps a tree of nodes and turns their local transforms into world matrices, per-layer draw lists
 * and hit-test boxes. A setter that changes a value marks the scene changed, and one that moves
 * the node also dirties the world matrices of its subtree. The matrices are worked out later, when
 * CollectDrawList or a hit test meets a dirty node. Child lists are guarded by a lock per node,
 * and children are released outside it. Destruction goes through Release, which hands the node to
 * the render thread when called elsewhere.
 */
#include "Source/Engine/MxpUINode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Engine/MxpUIDamage.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
void LoadIdentity(MxpFixed* m) {
  std::memset(m, 0, sizeof(MxpFixed) * 16);
  m[0] = m[5] = m[10] = m[15] = kMxpFixedOne;
}

// out = a x b, column-major, 16.16 with wide intermediates.
void Multiply(const MxpFixed* a, const MxpFixed* b, MxpFixed* out) {
  // A product of two 32-bit values can reach 2^62, so four of them may overflow 64 bits; hence the
  // 128-bit sum. The division drops the extra 16 fraction bits, and the result saturates instead
  // of wrapping.
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      __int128 sum = 0;
      for (int k = 0; k < 4; ++k) sum += static_cast<__int128>(a[k * 4 + row]) * b[col * 4 + k];
      sum /= kMxpFixedOne;
      out[col * 4 + row] = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<MxpFixed>(sum);
    }
  }
}

MxpFixed ToFixed(double value) {
  const double scaled = std::nearbyint(value * kMxpFixedOne);
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<MxpFixed>(scaled);
}
}  // namespace


void MxpUINode::SetSceneChanged(bool changed) {
  if (!changed) {
    s_sceneChanged.store(false);
    return;
  }
  // The exchange lets only the caller that turns the flag from false to true wake the frame loop;
  // further changes before the flag is taken cost no wake.
  if (!s_sceneChanged.exchange(true)) MxpFrameScheduler::Wake();
}

MxpUINode::MxpUINode(MxpUIEngine* engine) : m_engine(engine) { LoadIdentity(m_world); }

// Releases no children: Release has emptied m_children before it deletes the node.
MxpUINode::~MxpUINode() {
  m_engine = nullptr;
  m_parent = nullptr;
  m_link = nullptr;
}

bool MxpUINode::DeferRelease() {
  if (m_engine == nullptr || !m_engine->HasRenderThread() || m_engine->IsRenderThread()) {
    OnReleasing();
    return false;
  }
  MxpUINode* parent = m_parent;
  // Detached without release, so the parent no longer reaches the node while it waits in the
  // queue. The later Release on the render thread then finds no parent.
  if (parent != nullptr) parent->RemoveChild(this, false);
  m_engine->QueueNodeRelease(this);
  return true;
}

void MxpUINode::AddChild(MxpUINode* child) {
  if (child == nullptr || child == this) return;
  MxpUINode* previous = child->m_parent;
  // The old parent lets go before this node's lock is taken, so this method holds only one child
  // lock at a time. Passing false keeps the child alive for its move.
  if (previous != nullptr && previous != this) previous->RemoveChild(child, false);
  {
    plat::Lock lock(m_childrenLock);
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) return;
    m_children.push_back(child);
    child->m_parent = this;
  }
  // Its world matrix now follows this node.
  child->InvalidateTransform();
  SetSceneChanged(true);
}

void MxpUINode::RemoveChild(MxpUINode* child, bool release) {
  {
    plat::Lock lock(m_childrenLock);
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    m_children.erase(it);
    child->m_parent = nullptr;
  }
  SetSceneChanged(true);
  // Outside the lock, since a release may run subclass code. The parent pointer is already null,
  // so the child's Release does not call back into RemoveChild.
  if (release) child->Release();
}

std::vector<MxpUINode*> MxpUINode::DetachChildren() {
  std::vector<MxpUINode*> children;
  {
    plat::Lock lock(m_childrenLock);
    // The swap empties the list in one step, so another thread sees either the full list or none
    // of it.
    children.swap(m_children);
    for (MxpUINode* child : children) child->m_parent = nullptr;
  }
  if (!children.empty()) SetSceneChanged(true);
  return children;
}

bool MxpUINode::ReleaseChildrenOnce() {
  const std::vector<MxpUINode*> children = DetachChildren();
  for (MxpUINode* child : children) child->Release();
  return !children.empty();
}

void MxpUINode::RemoveAllChildren() { ReleaseChildrenOnce(); }

void MxpUINode::Release() {
  if (DeferRelease()) return;
  MxpUINode* parent = m_parent;
  if (parent != nullptr) parent->RemoveChild(this, false);
  // Children added while the others were released are released as well.
  while (ReleaseChildrenOnce()) {
  }
  delete this;
}

// Setters that leave a value as it was change nothing on screen, so they
// neither mark the scene changed nor dirty the transform: a page that sets
// its nodes every frame draws only when something differs.
void MxpUINode::SetLayer(int layer) {
  if (layer == m_layer) return;
  m_layer = layer;
  SetSceneChanged(true);
}

// The size is not part of the world matrix, so the transform stays valid and only a redraw is
// asked for.
void MxpUINode::SetSize(MxpFixed width, MxpFixed height) {
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  SetSceneChanged(true);
}

void MxpUINode::SetAlignment(uint32_t flags) {
  if (flags == m_alignment) return;
  m_alignment = flags;
  InvalidateTransform();
}

void MxpUINode::InvalidateTransform() {
  SetSceneChanged(true);
  SetFlags(kFlagDirty, false);
  // The lock is held through the recursion, so locks are taken from parent to child. Code holding
  // a child's lock must not go on to take its parent's, or two threads could deadlock.
  plat::Lock lock(m_childrenLock);
  for (MxpUINode* child : m_children) child->InvalidateTransform();
}

void MxpUINode::SetFlags(uint32_t mask, bool recursive) {
  const uint32_t before = m_flags.fetch_or(mask);
  // Goes down even when this node had the bits already, since a descendant may still lack them.
  if (recursive) {
    plat::Lock lock(m_childrenLock);
    for (MxpUINode* child : m_children) child->SetFlags(mask, true);
  }
  // Only a newly set bit counts as a change: with flags 3, mask 2 leaves 3 and marks nothing,
  // while mask 8 gives 11 and marks the scene.
  if ((before | mask) != before) SetSceneChanged(true);
}

void MxpUINode::ClearFlags(uint32_t mask, bool recursive) {
  const uint32_t before = m_flags.fetch_and(~mask);
  if (recursive) {
    plat::Lock lock(m_childrenLock);
    for (MxpUINode* child : m_children) child->ClearFlags(mask, true);
  }
  if ((before & mask) != 0) SetSceneChanged(true);
}

void MxpUINode::OnOrientationChanged(bool landscape) {
  // Walks by index and drops the lock around the call, so a handler may change the child list. The
  // size is read anew at each step, so children appended meanwhile are reached too.
  for (int i = 0;; ++i) {
    MxpUINode* child = nullptr;
    {
      plat::Lock lock(m_childrenLock);
      if (i >= static_cast<int>(m_children.size())) break;
      child = m_children[static_cast<size_t>(i)];
    }
    child->OnOrientationChanged(landscape);
  }
}

void MxpUINode::SetPosition(MxpFixed x, MxpFixed y, MxpFixed z) {
  if (x == m_x && y == m_y && z == m_z) return;
  m_x = x;
  m_y = y;
  m_z = z;
  InvalidateTransform();
}

void MxpUINode::SetScale(MxpFixed scale) {
  if (scale == m_scale) return;
  m_scale = scale;
  InvalidateTransform();
}

void MxpUINode::SetRotation(MxpFixed degrees) {
  if (degrees == m_rotation) return;
  m_rotation = degrees;
  InvalidateTransform();
}

void MxpUINode::ApplyTransform() {
  MxpUINode* parent = m_parent;
  // Checking the direct parent is enough: InvalidateTransform dirties whole subtrees and a parent
  // is brought up to date before its child, so a clean parent has clean ancestors.
  if (parent != nullptr && parent->HasFlag(kFlagDirty)) parent->ApplyTransform();
  if (m_x == 0 && m_y == 0 && m_scale == kMxpFixedOne && m_rotation == 0) {
    if (parent != nullptr) {
      std::memcpy(m_world, parent->m_world, sizeof m_world);
    } else {
      LoadIdentity(m_world);
    }
  } else {
    // Local = translate x scale x rotate about z, worked out in one matrix.
    const double degrees = std::fmod(static_cast<double>(m_rotation) / kMxpFixedOne, 360.0);
    const double radians = degrees * (M_PI / 180.0);
    const MxpFixed c = m_rotation == 0 ? kMxpFixedOne : ToFixed(std::cos(radians));
    const MxpFixed s = m_rotation == 0 ? 0 : ToFixed(std::sin(radians));
    MxpFixed local[16];
    LoadIdentity(local);
    // At scale 2.0 and 90 degrees, c is 0 and s is 65536, so local[0] and local[5] are 0, local[1]
    // is 131072 and local[4] is -131072.
    local[0] = MxpFixedMul(m_scale, c);
    local[1] = MxpFixedMul(m_scale, s);
    // Widened before the negation, because -INT32_MIN does not fit in 32 bits.
    local[4] = MxpFixedSaturate(-static_cast<int64_t>(MxpFixedMul(m_scale, s)));
    local[5] = MxpFixedMul(m_scale, c);
    // Holds the scale without any rotation, so m_world[10] becomes the product of the scales down
    // from the root; PixelBox relies on that.
    local[10] = m_scale;
    local[12] = m_x;
    local[13] = m_y;
    if (parent != nullptr) {
      Multiply(parent->m_world, local, m_world);
    } else {
      std::memcpy(m_world, local, sizeof m_world);
    }
  }
  ClearFlags(kFlagDirty, false);
}

void MxpUINode::CollectDrawList(MxpUINode** heads) {
  // Cleared even for a hidden node, so no link of an earlier frame survives.
  m_link = nullptr;
  if (!HasFlag(kFlagVisible)) return;
  if (HasFlag(kFlagDirty)) ApplyTransform();
  if (HasFlag(kFlagDraws)) {
    // Through the unsigned cast a negative layer becomes huge and lands, like 13 and above, in the
    // last layer, 12.
    const uint32_t layer = std::min(static_cast<uint32_t>(m_layer), static_cast<uint32_t>(kLayerCount - 1));
    // Pushed at the head, so a list runs from the node visited last to the first: siblings A and B
    // of one layer give B, then A. The caller passes cleared heads, or old entries would be
    // chained on.
    m_link = heads[layer];
    heads[layer] = this;
  }
  for (int i = 0;; ++i) {
    MxpUINode* child = nullptr;
    {
      plat::Lock lock(m_childrenLock);
      if (i >= static_cast<int>(m_children.size())) break;
      child = m_children[static_cast<size_t>(i)];
    }
    child->CollectDrawList(heads);
  }
}

// Gives the position point, not the box's corner, and the scaled size. World coordinates start at
// the view's centre, so half the view is added: with a height of 800, a world y of -100 becomes
// 300.
void MxpUINode::PixelBox(int32_t* cx, int32_t* cy, int32_t* wp, int32_t* hp) {
  if (HasFlag(kFlagDirty)) ApplyTransform();
  const MxpFixed scale = m_world[10];
  *wp = MxpFixedToInt(MxpFixedMul(scale, m_width));
  *hp = MxpFixedToInt(MxpFixedMul(scale, m_height));
  const int32_t viewWidth = m_engine != nullptr ? m_engine->GetViewWidth() : 0;
  const int32_t viewHeight = m_engine != nullptr ? m_engine->GetViewHeight() : 0;
  *cx = MxpFixedToInt(m_world[12]) + viewWidth / 2;
  *cy = MxpFixedToInt(m_world[13]) + viewHeight / 2;
}

bool MxpUINode::HitTest(const MxpPoint* screenPoint) {
  if (screenPoint == nullptr) return false;
  int32_t cx, cy, wp, hp;
  PixelBox(&cx, &cy, &wp, &hp);
  const int64_t px = screenPoint->x;
  const int64_t py = screenPoint->y;
  int64_t left, right, top, bottom;
  // The centre bit wins over the right bit, and with neither the box is left-aligned. Centred at
  // 100 with width 51, it spans 75 to 125, as 51 / 2 is 25.
  if (m_alignment & kAlignHCenter) {
    left = static_cast<int64_t>(cx) - wp / 2;
    right = static_cast<int64_t>(cx) + wp / 2;
  } else if (m_alignment & kAlignRight) {
    left = static_cast<int64_t>(cx) - wp;
    right = cx;
  } else {
    left = cx;
    right = static_cast<int64_t>(cx) + wp;
  }
  if (m_alignment & kAlignVCenter) {
    top = static_cast<int64_t>(cy) - hp / 2;
    bottom = static_cast<int64_t>(cy) + hp / 2;
  } else if (m_alignment & kAlignBottom) {
    top = static_cast<int64_t>(cy) - hp;
    bottom = cy;
  } else {
    top = cy;
    bottom = static_cast<int64_t>(cy) + hp;
  }
  return px >= left && px <= right && py >= top && py <= bottom;
}

// The result is in window pixels, with the scale not undone, and may lie outside the node. Centred
// at 100 with width 50, x = 80 gives -20 + 25 = 5.
int32_t MxpUINode::ScreenToLocalX(int32_t x) {
  int32_t cx, cy, wp, hp;
  PixelBox(&cx, &cy, &wp, &hp);
  int64_t local = static_cast<int64_t>(x) - cx;
  if (m_alignment & kAlignHCenter) {
    local += wp / 2;
  } else if (m_alignment & kAlignRight) {
    local += wp;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(local, INT32_MIN, INT32_MAX));
}

int32_t MxpUINode::ScreenToLocalY(int32_t y) {
  int32_t cx, cy, wp, hp;
  PixelBox(&cx, &cy, &wp, &hp);
  int64_t local = static_cast<int64_t>(y) - cy;
  if (m_alignment & kAlignVCenter) {
    local += hp / 2;
  } else if (m_alignment & kAlignBottom) {
    local += hp;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(local, INT32_MIN, INT32_MAX));
}

// The lock covers only the look-up and does not keep the child alive afterwards. An index made
// stale by another thread's removal yields null when past the end.
MxpUINode* MxpUINode::GetChildAt(int index) {
  plat::Lock lock(m_childrenLock);
  if (index < 0 || index >= static_cast<int>(m_children.size())) return nullptr;
  return m_children[static_cast<size_t>(index)];
}

int MxpUINode::GetChildCount() {
  plat::Lock lock(m_childrenLock);
  return static_cast<int>(m_children.size());
}

void MxpUINode::SwapChildren(int i, int j) {
  {
    plat::Lock lock(m_childrenLock);
    const int count = static_cast<int>(m_children.size());
    if (i < 0 || j < 0 || i >= count || j >= count || i == j) return;
    std::swap(m_children[static_cast<size_t>(i)], m_children[static_cast<size_t>(j)]);
  }
  // The order decides which of two children of one layer is drawn on top.
  SetSceneChanged(true);
}

void MxpUINode::DescribeDraw(MxpUIDamage* damage) { damage->RedrawAll(); }
