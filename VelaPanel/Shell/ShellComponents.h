// The shell pages' roads to the UI logic: its component factory, page
// manager and soft-key bar, each null (or failing) without a UI logic.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Result.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"

class IUIPage;
class MxpUIComponent;
class MxpUINode;
class UIPageManager;
class UISoftKeyBarManager;

UIPageManager* ShellPageManager();
// The page manager's current or previous page id; empty when there is none.
std::wstring ShellCurrentPageName();
std::wstring ShellPreviousPageName();
// Whether the page is the page manager's current page.
bool IsShellCurrentPage(const IUIPage* page);
// Sets or clears a node's visible flag (not its children's); null is ignored.
void ShowNode(MxpUINode* node, bool shown);
UISoftKeyBarManager* ShellSoftKeys();
// Pushes a soft-key state with both keys blank and without listeners.
void PushBlankSoftKeys();
// "<name>(width,height)": a stretch-template texture of that size.
std::wstring StretchTemplateName(const wchar_t* name, int32_t width, int32_t height);

// Builds the component the descriptor asks for (MxpUIComponentFactory::
// CreateComponent); E_POINTER when there is no UI logic or factory.
HRESULT CreateShellComponent(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out, bool asynchronous);

// The same, cast to the class the type code builds; null on failure.
template <class T>
T* CreateShellComponentAs(MxpUIComponentDescriptor* descriptor, bool asynchronous) {
  MxpUIComponent* component = nullptr;
  if (FAILED(CreateShellComponent(descriptor, &component, asynchronous))) return nullptr;
  return static_cast<T*>(component);
}
