/*
 * Gives shell pages one null-checked way to the UI logic's page manager, soft-key bar and
 * component factory. The logic is looked up again on each call and nothing is kept, so a caller
 * gets null, an empty name or an error code while it is absent.
 */
#include "VelaPanel/Shell/ShellComponents.h"

#include "Source/Factory/MxpUIComponentFactory.h"
#include <cwchar>

#include "Source/Engine/MxpUINode.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"

UIPageManager* ShellPageManager() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->getPageManager() : nullptr;
}

std::wstring ShellCurrentPageName() {
  std::wstring name;
  if (UIPageManager* pages = ShellPageManager()) pages->GetCurrentPageName(&name);
  return name;
}

std::wstring ShellPreviousPageName() {
  std::wstring name;
  if (UIPageManager* pages = ShellPageManager()) pages->GetPreviousPageName(&name);
  return name;
}

bool IsShellCurrentPage(const IUIPage* page) {
  UIPageManager* pages = ShellPageManager();
  // The null test matters: a null page would otherwise match a manager that has no current page.
  return page != nullptr && pages != nullptr && pages->GetCurrentPage() == page;
}

void ShowNode(MxpUINode* node, bool shown) {
  if (node == nullptr) return;
  if (shown) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}

UISoftKeyBarManager* ShellSoftKeys() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetSoftKeyBarManager() : nullptr;
}

void PushBlankSoftKeys() {
  UISoftKeyBarManager* softKeys = ShellSoftKeys();
  if (softKeys == nullptr) return;
  // Pushed before the keys are blanked, so that the blanks go into the new state and not over the
  // one in force.
  softKeys->PushState();
  for (int32_t key : {UISoftKeyBarManager::kLeftKey, UISoftKeyBarManager::kRightKey}) {
    softKeys->SetListener(key, nullptr);
    softKeys->SetText(key, L"");
  }
}

std::wstring StretchTemplateName(const wchar_t* name, int32_t width, int32_t height) {
  wchar_t text[96];
  // For example, name "box" with 200 and 40 gives "<box>(200,40)".
  std::swprintf(text, sizeof text / sizeof text[0], L"<%ls>(%d,%d)", name, width, height);
  return text;
}

HRESULT CreateShellComponent(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out, bool asynchronous) {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIComponentFactory* factory = logic != nullptr ? logic->GetComponentFactory() : nullptr;
  // Returns without touching the out pointer, so callers must set it to null themselves, as
  // CreateShellComponentAs does.
  if (factory == nullptr) return E_POINTER;
  return factory->CreateComponent(descriptor, out, asynchronous);
}
