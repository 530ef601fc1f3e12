/*
 * Gives a clicked row its visual answer and holds back the row's own action until that answer has
 * faded. StartClickAnimation only creates the effect; the overlay is shown, faded and hidden in
 * OnClickEffect, which the effect manager calls through the callback object. m_clickEffect joins
 * the two: it names the one fade that counts and is null when none runs. Pointer input is
 * separate, and a row without an input manager skips it.
 */
#include "VelaPanel/Lists/ListItemWithClickFeedback.h"

#include <new>

#include "Source/Components/UIComponentScrollableList.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"

ListItemWithClickFeedback::~ListItemWithClickFeedback() {
  // The effect manager deletes a stopped effect at its next tick, without
  // telling this row.
  if (m_clickEffect != nullptr) m_clickEffect->Stop();
  m_clickEffect = nullptr;
}

void ListItemWithClickFeedback::JoinInput() {
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskPointer);
}

// Clearing m_input makes a second call do nothing and keeps a later JoinInput from registering the
// row again.
void ListItemWithClickFeedback::LeaveInput() {
  if (m_input != nullptr) {
    m_input->RemoveListener(this);
    m_input = nullptr;
  }
}

MxpUINodeSprite* ListItemWithClickFeedback::CreateClickOverlay() {
  auto* overlay = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
  if (overlay == nullptr) return nullptr;
  overlay->SetAlignment(kAlignLeft | kAlignTop);
  overlay->SetPosition(0, 0, 0);
  overlay->SetColor(0, 0, 0, kMxpFixedOne);
  return overlay;
}

MxpUINodeSprite* ListItemWithClickFeedback::AddClickOverlay(int layer) {
  MxpUINodeSprite* overlay = CreateClickOverlay();
  if (overlay == nullptr) return nullptr;
  overlay->SetLayer(layer);
  AddChild(overlay);
  // Must come before HideClickOverlay, which reaches the sprite through m_clickOverlay.
  SetClickOverlay(overlay);
  HideClickOverlay();
  return overlay;
}

// Walks up the parents to the nearest scrollable list and tests the point against that one alone;
// a row outside such a list needs only its own hit.
bool ListItemWithClickFeedback::HitTestInView(const MxpPoint* point) {
  if (!HitTest(point)) return false;
  for (MxpUINode* node = GetParent(); node != nullptr; node = node->GetParent()) {
    if (auto* list = dynamic_cast<UIComponentScrollableList*>(node)) return list->HitTest(point);
  }
  return true;
}

void ListItemWithClickFeedback::StartClickAnimation() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  if (effects == nullptr) {
    MXP_LOG_ERROR("No effect manager for the click animation\n");
    return;
  }
  if (m_clickEffect != nullptr) {
    MXP_LOG_WARNING("Triggering a click animation over an existing one.");
    m_clickEffect->Stop();
    // Cleared before the new effect is made, so that IsClickAnimating reports false if the
    // creation fails.
    m_clickEffect = nullptr;
  }
  auto* callback = new (std::nothrow)
      MxpUIEffectCallback<ListItemWithClickFeedback>(this, &ListItemWithClickFeedback::OnClickEffect);
  MxpUIInterpolationEffect* effect = nullptr;
  // Linear from half opacity to 0 over 300 ms, so after 150 ms the overlay stands at a quarter.
  if (callback == nullptr ||
      FAILED(effects->CreateInterpolationEffect(callback, kClickAlpha, 0, kClickFadeMs, 0, MxpUIEffect::kCurveLinear,
                                                MxpUIEffect::kEasingLinear, &effect))) {
    MXP_LOG_ERROR("Couldn't create the click animation\n");
    return;
  }
  // From here on OnClickEffect accepts this effect's notifications.
  m_clickEffect = effect;
}

void ListItemWithClickFeedback::ShowClickOverlay(MxpFixed alpha) {
  if (m_clickOverlay == nullptr) return;
  m_clickOverlay->SetAlpha(alpha);
  m_clickOverlay->SetFlags(kFlagVisible, false);
}

void ListItemWithClickFeedback::HideClickOverlay() {
  if (m_clickOverlay != nullptr) m_clickOverlay->ClearFlags(kFlagVisible, false);
}

void ListItemWithClickFeedback::OnClickEffect(int event, MxpUIEffect* effect) {
  // A fade that was replaced by a newer one is not heard any more.
  if (effect == nullptr || effect != m_clickEffect) return;
  switch (event) {
    case IMxpUIEffectCallback::kEventUpdate:
      if (m_clickOverlay != nullptr) m_clickOverlay->SetAlpha(effect->GetValue());
      break;
    case IMxpUIEffectCallback::kEventStarted:
      if (m_clickOverlay != nullptr) m_clickOverlay->SetFlags(kFlagVisible, false);
      break;
    case IMxpUIEffectCallback::kEventFinished:
      // Cleared before the action runs, so that an action which starts another animation does not
      // find the ended one in its way.
      m_clickEffect = nullptr;
      if (effect->GetValue() <= 0) HideClickOverlay();
      // Last: the action may release the row.
      OnClickFeedbackFinished();
      break;
    default:
      break;
  }
}
