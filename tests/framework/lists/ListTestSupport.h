// Rows and helpers shared by the list tests.
#pragma once

#include <cstdint>
#include <vector>

#include "Source/Components/IUIListMovementListener.h"
#include "Source/Components/UIFocusableComponent.h"

namespace liststest {

// Tests build fixed-point sizes with Px and read results back with ToPx, which keeps fractions
// such as 37.5, while Row and MovementRecorder append each callback to a vector for later checks.
constexpr MxpFixed Px(int64_t pixels) { return MxpIntToFixed(pixels); }
inline double ToPx(int64_t fixed) { return static_cast<double>(fixed) / kMxpFixedOne; }

// A list row that records the pointer events it receives.
class Row : public UIFocusableComponent {
 public:
  Row(MxpUIEngine* engine, int width, int height) : UIFocusableComponent(engine) { SetSize(Px(width), Px(height)); }
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override {
    // Leaves `handled` untouched and does not call the base class.
    taps.push_back(type);
  }
  std::vector<uint32_t> taps;

 protected:
  // Protected, so tests cannot delete a row or put it on the stack; they call Release().
  ~Row() override = default;
};

// Values stay in fixed point, so compare them with Px(...).
struct Movement {
  MxpFixed view;
  int64_t content;
  int64_t position;
};

class MovementRecorder : public IUIListMovementListener {
 public:
  void OnListMoved(MxpFixed viewHeight, int64_t contentHeight, int64_t position) override {
    calls.push_back({viewHeight, contentHeight, position});
  }
  std::vector<Movement> calls;
};

}  // namespace liststest
