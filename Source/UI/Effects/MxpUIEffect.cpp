#include "Source/UI/Effects/MxpUIEffect.h"

#include <array>
#include <cmath>
#include <limits>

#include "Source/UI/Effects/IMxpUIEffectCallback.h"

namespace {

constexpr int64_t kOne = 65536;
constexpr int64_t kPi = 205887;     // pi in 16.16
constexpr int64_t kTwoPi = 411774;  // 2 pi in 16.16
constexpr int kTableSize = 1024;

// Entry i holds round(65536 * f(2 pi i / 1023)); entry 1023 equals entry 0.
// Built once; the per-tick path only looks values up.
std::array<int32_t, kTableSize> BuildTable(double (*f)(double)) {
  std::array<int32_t, kTableSize> table{};
  const double step = 2.0 * 3.14159265358979323846 / (kTableSize - 1);
  for (int i = 0; i < kTableSize; ++i) table[i] = static_cast<int32_t>(std::lround(65536.0 * f(step * i)));
  return table;
}

const std::array<int32_t, kTableSize>& CosineTable() {
  static const std::array<int32_t, kTableSize> table = BuildTable([](double x) { return std::cos(x); });
  return table;
}

const std::array<int32_t, kTableSize>& SineTable() {
  static const std::array<int32_t, kTableSize> table = BuildTable([](double x) { return std::sin(x); });
  return table;
}

// Table index of a 16.16 angle in radians: the angle's fraction of a full
// turn (16.16) times 1023, shifted down. Angles outside one turn wrap.
int TableIndex(int64_t angle) {
  angle %= kTwoPi;
  if (angle < 0) angle += kTwoPi;
  const int64_t fraction = (angle * kOne) / kTwoPi;
  return static_cast<int>((fraction * (kTableSize - 1)) >> 16);
}

int64_t Mul(int64_t a, int64_t b) { return (a * b) >> 16; }

// 16.16 to nearest: ((x >> 15) + 1) >> 1 of a 32.32 product.
int64_t RoundProduct(int64_t product) { return ((product >> 15) + 1) >> 1; }

int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t Ease(int easing, int64_t p) {
  const int64_t r = kOne - p;
  switch (easing) {
    case MxpUIEffect::kEasingQuadIn:
      return Mul(p, p);
    case MxpUIEffect::kEasingQuartIn: {
      const int64_t p2 = Mul(p, p);
      return Mul(p2, p2);
    }
    case MxpUIEffect::kEasingQuadOut:
      return kOne - Mul(r, r);
    case MxpUIEffect::kEasingCubicOut:
      return kOne - Mul(Mul(r, r), r);
    case MxpUIEffect::kEasingQuartOut: {
      const int64_t r2 = Mul(r, r);
      return kOne - Mul(r2, r2);
    }
    default:
      return p;
  }
}

}  // namespace

MxpUIEffect::MxpUIEffect(IMxpUIEffectCallback* callback, uint32_t startTime)
    : m_callback(callback), m_startTime(startTime) {}

MxpUIEffect::~MxpUIEffect() { delete m_callback; }

void MxpUIEffect::OnUpdate() { NotifyUpdate(); }

void MxpUIEffect::NotifyUpdate() {
  if (m_callback != nullptr) m_callback->OnEffectEvent(IMxpUIEffectCallback::kEventUpdate, this);
}

void MxpUIEffect::NotifyStarted() {
  if (m_callback != nullptr) m_callback->OnEffectEvent(IMxpUIEffectCallback::kEventStarted, this);
}

void MxpUIEffect::Finish() {
  m_finished = true;
  if (m_callback != nullptr) m_callback->OnEffectEvent(IMxpUIEffectCallback::kEventFinished, this);
}

int32_t MxpUIEffect::GetValue(int index) const { return index >= 0 && index < kMaxValues ? m_values[index] : 0; }

int32_t MxpUIEffect::GetPreviousValue(int index) const {
  return index >= 0 && index < kMaxValues ? m_previousValues[index] : 0;
}

bool MxpUIEffect::NextStepTime(uint32_t time, uint32_t* due) const {
  if (m_finished.load()) {
    // A finished effect that is not kept is unlinked at the next tick.
    *due = time;
    return !m_keep.load();
  }
  if (m_paused.load()) return false;
  *due = m_started.load() || m_complete.load() || Reached(time, m_startTime) ? time : m_startTime;
  return true;
}

void MxpUIEffect::Stop() {
  m_keep = false;
  m_finished = true;
}

void MxpUIEffect::Restart(uint32_t startTime) {
  m_complete = false;
  m_finished = false;
  m_started = false;
  m_paused = false;
  m_startTime = startTime;
}

int32_t MxpUIEffect::Interpolate(int curve, int easing, int32_t from, int32_t to, int32_t progress) {
  // Progress outside 0..1.0 is held at the ends, so no product overflows.
  const int64_t p = progress < 0 ? 0 : (progress > kOne ? kOne : progress);
  const int64_t e = Ease(easing, p);
  if (curve == kCurveSmooth) {
    const int64_t angle = Mul(e, kPi);
    const int64_t cosine = CosineTable()[TableIndex(angle)];
    const int64_t w = (kOne - cosine) / 2;
    return Clamp32(RoundProduct(static_cast<int64_t>(from) * (kOne - w) + static_cast<int64_t>(to) * w));
  }
  return Clamp32(from + RoundProduct((static_cast<int64_t>(to) - from) * e));
}

int32_t MxpUIEffect::SineOf(int64_t angle) {
  // sin(pi - a) == sin(a): a negative angle is folded to a positive one.
  if (angle < 0) angle = kPi - angle;
  return SineTable()[TableIndex(angle)];
}
