// The player's position bar: a dark green bar whose left part, from the
// start to the current position, is covered by a white bar. It only shows a
// duration and a position (64-bit counts of 100 ns, as media items report
// them) and takes no input.
//
// The position is kept within 0..duration: setting a position past the end
// shows a full bar and reads back as the duration, and a shorter duration
// pulls the position down to it. A duration of 0 shows an empty bar.
//
// The bar's operations on times hide the node's SetPosition and GetPosition
// of the same names; the node's own placement stays reachable through
// `using` (SetPosition(x, y, z)) and through a MxpUINode pointer.
//
// Threads: the render thread.
#pragma once

#include <cstdint>

#include "Source/Components/MxpUIComponent.h"

class MxpUINodeSprite;

class TimeSlider : public MxpUIComponent {
 public:
  // The background's colour, RGB (71, 118, 72) in 16.16.
  static constexpr MxpFixed kBackgroundRed = 0x4747;
  static constexpr MxpFixed kBackgroundGreen = 0x7676;
  static constexpr MxpFixed kBackgroundBlue = 0x4848;

  // Duration and position 0; the foreground (white) and the background are
  // its two children, left-top aligned at (0, 0).
  explicit TimeSlider(MxpUIEngine* engine);

  using MxpUINode::SetPosition;
  virtual void SetPosition(int64_t position);
  virtual void SetDuration(int64_t duration);
  virtual int64_t GetPosition() const { return m_position; }
  virtual int64_t GetDuration() const { return m_duration; }

  // The node and both bars.
  void SetLayer(int layer) override;
  // The node and the background; the foreground follows the position.
  void SetSize(MxpFixed width, MxpFixed height) override;
  // The component and both bars.
  void SetAlpha(MxpFixed alpha) override;

  MxpUINodeSprite* GetForeground() const { return m_foreground; }
  MxpUINodeSprite* GetBackground() const { return m_background; }

 protected:
  ~TimeSlider() override = default;

  // Clamps the position and sizes the foreground to the played share of
  // the width.
  void Update();

  int64_t m_duration = 0;
  int64_t m_position = 0;
  MxpUINodeSprite* m_foreground = nullptr;
  MxpUINodeSprite* m_background = nullptr;
};
