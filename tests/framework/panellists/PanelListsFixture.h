// The shell fixture with the library folder at the build's bin folder, so
// that the rendered resources are found, and helpers for the list widgets.
#pragma once

#include <string>

#include "Platform/Core/TextCodec.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Host/ModulePaths.h"
#include "Source/UI/MxpUIInputManager.h"
#include "framework/shell/ShellFixture.h"

class PanelListsFixture : public ShellFixture {
 protected:
  void SetUp() override {
    m_savedFolder = ModulePaths::GetInstance()->GetModuleFolder();
    ModulePaths::GetInstance()->SetModuleFolder(plat::Utf8ToWide(std::string(VELA_BIN_DIR) + "/"));
    ShellFixture::SetUp();
  }
  void TearDown() override {
    ShellFixture::TearDown();
    ModulePaths::GetInstance()->SetModuleFolder(m_savedFolder);
  }

  MxpUIEngine* Engine() { return logic->GetUIEngine(); }
  MxpUIInputManager& input() { return *logic->GetInputManager(); }
  MxpUINode* Root() { return logic->GetUIEngine()->GetRootNode(); }
  // The node's frame pass alone (per-frame work of the widgets).
  static void Collect(MxpUINode* node) {
    MxpUINode* heads[MxpUINode::kLayerCount] = {};
    node->CollectDrawList(heads);
  }

 private:
  std::wstring m_savedFolder;
};
