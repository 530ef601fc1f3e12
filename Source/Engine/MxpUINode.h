// Scene-graph node: a local transform (position, uniform scale, rotation
// about the screen normal), a size, the alignment of its position point, a
// draw layer and flag bits; it owns its children. Each frame the engine asks
// the root for its draw lists; the input manager hit-tests nodes. Setters
// mark the scene as changed, which is what makes the frame loop draw.
//
// World matrices are computed on the CPU in 16.16, so transforms and hit
// tests need no GL context.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Source/Engine/IMxpUIInputListener.h"
#include "Source/Engine/MxpFixed.h"

class MxpUIDamage;
class MxpUIEngine;

struct MxpUIPosition {
  MxpFixed x = 0;
  MxpFixed y = 0;
  MxpFixed z = 0;
};

class MxpUINode : public IMxpUIInputListener {
 public:
  // Flag bits.
  static constexpr uint32_t kFlagDirty = 1;    // the world matrix is out of date
  static constexpr uint32_t kFlagVisible = 2;  // drawn with its subtree
  static constexpr uint32_t kFlagDraws = 4;    // put into a draw list
  static constexpr uint32_t kFlagActive = 8;   // receives input
  // Alignment bits: which point of the node's rectangle the position denotes.
  static constexpr uint32_t kAlignLeft = 1;
  static constexpr uint32_t kAlignHCenter = 2;
  static constexpr uint32_t kAlignRight = 4;
  static constexpr uint32_t kAlignTop = 8;
  static constexpr uint32_t kAlignVCenter = 16;
  static constexpr uint32_t kAlignBottom = 32;
  static constexpr uint32_t kAlignCenter = kAlignHCenter | kAlignVCenter;
  static constexpr int kLayerCount = 13;
  static constexpr int kDefaultLayer = 4;

  explicit MxpUINode(MxpUIEngine* engine);
  MxpUINode(const MxpUINode&) = delete;
  MxpUINode& operator=(const MxpUINode&) = delete;

  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override {}
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override {}
  void OnCharEvent(uint16_t character, bool* handled) override {}
  bool IsActive() override { return HasFlag(kFlagActive); }
  virtual void Activate() { SetFlags(kFlagActive, true); }
  virtual void Deactivate() { ClearFlags(kFlagActive, true); }
  // A point in window pixels (origin top-left) inside the node's rectangle,
  // bounds inclusive; rotation is ignored.
  virtual bool HitTest(const MxpPoint* screenPoint);

  // Appends and takes ownership. A child of another node is taken from it; a
  // node that is a child already is not added twice.
  virtual void AddChild(MxpUINode* child);
  // Does nothing when child is not a child of this node.
  virtual void RemoveChild(MxpUINode* child, bool release);
  virtual void RemoveAllChildren();
  // Pushes every visible self-drawing node of the subtree at the head of its
  // layer's list (render thread).
  virtual void CollectDrawList(MxpUINode** heads);
  // Draws the node with its world matrix loaded (render thread).
  virtual void Draw() {}
  // Describes, before the frame is drawn, what the node's drawing depends on
  // and where it draws (render thread). A node that cannot has the whole
  // frame drawn.
  virtual void DescribeDraw(MxpUIDamage* damage);
  // Destroys the node with its subtree. On another thread than the render
  // thread the node is detached at once and destroyed by the render thread
  // at its next frame. Subclasses that override it begin with
  // `if (DeferRelease()) return;`, free their resources and end with the
  // base's Release.
  virtual void Release();
  virtual void SetLayer(int layer);
  virtual void SetSize(MxpFixed width, MxpFixed height);
  virtual void SetAlignment(uint32_t flags);
  virtual void InvalidateTransform();
  virtual void SetFlags(uint32_t mask, bool recursive);
  virtual void ClearFlags(uint32_t mask, bool recursive);
  virtual MxpFixed GetWidth() const { return m_width; }
  virtual MxpFixed GetHeight() const { return m_height; }
  virtual void OnOrientationChanged(bool landscape);
  // World matrix := parent's x translate x scale x rotate.
  virtual void ApplyTransform();
  virtual MxpUINode* GetParent() const { return m_parent; }

  void SetPosition(MxpFixed x, MxpFixed y, MxpFixed z);
  void SetScale(MxpFixed scale);
  void SetRotation(MxpFixed degrees);
  MxpUIPosition GetPosition() const { return {m_x, m_y, m_z}; }
  MxpFixed GetScale() const { return m_scale; }
  MxpFixed GetRotation() const { return m_rotation; }
  uint32_t GetAlignment() const { return m_alignment; }
  int GetLayer() const { return m_layer; }
  bool HasFlag(uint32_t mask) const { return (m_flags.load() & mask) != 0; }
  MxpUINode* GetChildAt(int index);
  int GetChildCount();
  void SwapChildren(int i, int j);
  // Offset of a window pixel from the node's left (top) edge.
  int32_t ScreenToLocalX(int32_t x);
  int32_t ScreenToLocalY(int32_t y);

  MxpUIEngine* GetEngine() const { return m_engine; }
  // Column-major 4 x 4, 16.16, as glLoadMatrixx takes it.
  const MxpFixed* GetWorldMatrix() const { return m_world; }
  MxpUINode* GetDrawListLink() const { return m_link; }
  void SetDrawListLink(MxpUINode* next) { m_link = next; }

  static bool IsSceneChanged() { return s_sceneChanged.load(); }
  // Setting it wakes the frame loop when it was clear.
  static void SetSceneChanged(bool changed);
  // Reads and clears the flag in one step, so a change made by another
  // thread meanwhile is never lost.
  static bool TakeSceneChanged() { return s_sceneChanged.exchange(false); }

 protected:
  virtual ~MxpUINode();
  // True when the call is not on the render thread: the node was detached
  // and handed to the render thread, which calls Release again. False when
  // the release goes on here, after OnReleasing.
  bool DeferRelease();
  // Called on the thread that destroys the node before anything of it is
  // freed (once per DeferRelease that lets the release go on, so possibly
  // more than once): work queued elsewhere that would touch the node is
  // cancelled here.
  virtual void OnReleasing() {}
  // Window-pixel rectangle used by hit tests (inclusive bounds).
  void PixelBox(int32_t* cx, int32_t* cy, int32_t* wp, int32_t* hp);

  MxpFixed m_world[16];
  MxpUIEngine* m_engine;
  uint32_t m_alignment = kAlignCenter;
  MxpFixed m_x = 0;
  MxpFixed m_y = 0;
  MxpFixed m_z = 0;
  MxpFixed m_scale = kMxpFixedOne;
  MxpFixed m_rotation = 0;
  MxpFixed m_width = 0;
  MxpFixed m_height = 0;
  MxpUINode* m_link = nullptr;
  MxpUINode* m_parent = nullptr;
  std::vector<MxpUINode*> m_children;
  plat::CriticalSection m_childrenLock;
  int m_layer = kDefaultLayer;
  std::atomic<uint32_t> m_flags{kFlagDirty | kFlagVisible};

  // Takes every child out under the lock, unparented, for the caller to
  // release (after letting go of its own locks).
  std::vector<MxpUINode*> DetachChildren();

 private:
  // Takes the children out under the lock and releases them.
  bool ReleaseChildrenOnce();

  static inline std::atomic<bool> s_sceneChanged{false};
};
