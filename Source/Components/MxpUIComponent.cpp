#include "Source/Components/MxpUIComponent.h"

void MxpUIComponent::SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  m_red = red;
  m_green = green;
  m_blue = blue;
}

void MxpUIComponent::SetAlpha(MxpFixed alpha) { m_alpha = alpha; }

void MxpUIComponent::OnReleasing() {
  // Taken once: later calls of the same release find no owner.
  if (IMxpUIComponentTaskOwner* owner = m_taskOwner.exchange(nullptr)) owner->CancelComponentTask(this);
}
