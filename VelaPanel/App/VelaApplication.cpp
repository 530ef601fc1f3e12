#include "VelaPanel/App/VelaApplication.h"

#include "Source/Runtime/MxpLog.h"

VelaApplication* VelaApplication::GetInstance() {
  static VelaApplication instance;
  return &instance;
}

void VelaApplication::InitializeComponents() {}

void VelaApplication::PreRelease() { MxpPrint("VelaApplication::PreRelease start\n"); }

void VelaApplication::Release() {}

void VelaApplication::SetActive(bool active) { m_active = active; }

bool VelaApplication::IsActive() { return m_active; }

void VelaApplication::FadeThroughBlack() {}
