#include "VelaPanel/Music/TimeSlider.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Runtime/MxpLog.h"

namespace {
// A plain coloured bar, left-top aligned at the slider's origin.
MxpUINodeSprite* MakeBar(MxpUIEngine* engine, MxpFixed red, MxpFixed green, MxpFixed blue) {
  auto* bar = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (bar == nullptr) return nullptr;
  bar->SetColor(red, green, blue, kMxpFixedOne);
  bar->SetPosition(0, 0, 0);
  bar->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
  return bar;
}
}  // namespace

TimeSlider::TimeSlider(MxpUIEngine* engine) : MxpUIComponent(engine) {
  // The foreground is added first: draw lists are built head first, so the
  // child collected last (the background) is drawn first, under it.
  m_foreground = MakeBar(engine, kMxpFixedOne, kMxpFixedOne, kMxpFixedOne);
  if (m_foreground == nullptr) {
    MXP_LOG_ERROR("Failed to create TimeSlider foreground\n");
    return;
  }
  AddChild(m_foreground);
  m_background = MakeBar(engine, kBackgroundRed, kBackgroundGreen, kBackgroundBlue);
  if (m_background == nullptr) {
    MXP_LOG_ERROR("Failed to create TimeSlider background\n");
    return;
  }
  AddChild(m_background);
}

void TimeSlider::SetPosition(int64_t position) {
  m_position = position;
  Update();
}

void TimeSlider::SetDuration(int64_t duration) {
  if (duration < 0) {
    // Nothing is as long as a negative time: shown as an unknown length.
    MXP_LOG_WARNING("TimeSlider: negative duration %lld taken as 0\n", static_cast<long long>(duration));
    duration = 0;
  }
  m_duration = duration;
  Update();
}

void TimeSlider::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_foreground != nullptr) m_foreground->SetLayer(layer);
  if (m_background != nullptr) m_background->SetLayer(layer);
}

void TimeSlider::SetSize(MxpFixed width, MxpFixed height) {
  MxpUINode::SetSize(width, height);
  if (m_background != nullptr) m_background->SetSize(width, height);
  Update();
}

void TimeSlider::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  if (m_foreground != nullptr) m_foreground->SetAlpha(alpha);
  if (m_background != nullptr) m_background->SetAlpha(alpha);
}

void TimeSlider::Update() {
  if (m_position < 0) m_position = 0;
  if (m_position > m_duration) m_position = m_duration;
  const double fraction =
      m_duration != 0 ? static_cast<double>(m_position) / static_cast<double>(m_duration) : 0.0;
  // The played share in 16.16, truncated, applied to the width, and cut to
  // whole pixels: the bar's picture changes only when it grows by a pixel,
  // so a playing track asks for a frame then and not every frame.
  const int64_t share = static_cast<int64_t>(std::floor(fraction * kMxpFixedOne));
  const int64_t exact = share * static_cast<int64_t>(GetWidth()) / kMxpFixedOne;
  const int64_t width = exact / kMxpFixedOne * kMxpFixedOne;
  if (m_foreground != nullptr) m_foreground->SetSize(MxpFixedSaturate(width), GetHeight());
}
