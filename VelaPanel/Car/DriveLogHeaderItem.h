// The first row of the drive-log page: the document icon and the log's name
// (or its local time while it has none). A rename shows on the next frame.
//
// Threads: render thread; DriveLogChanged comes on the writer's thread and
// only marks the row.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Components/MxpUIComponent.h"
#include "VelaPanel/Car/IDriveLogObserver.h"
#include "VelaPanel/Layout/ScreenSet.h"

class MxpUIComponentImage;
class UIComponentText;

class DriveLogHeaderItem : public MxpUIComponent, public IDriveLogObserver {
 public:
  static constexpr int kLayer = 3;
  static constexpr uint32_t kTextColor = 0xFFFFFF;

  DriveLogHeaderItem(MxpUIEngine* engine, int32_t logId);

  // Code 2 (name written) of the row's log marks it.
  void DriveLogChanged(int32_t logId, DriveLogChange change) override;
  // Re-reads a marked name, then the node's pass.
  void CollectDrawList(MxpUINode** heads) override;
  void OnOrientationChanged(bool landscape) override;
  void SetAlpha(MxpFixed alpha) override;
  void Release() override;

  UIComponentText* GetText() const { return m_text; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  bool IsDirty() const { return m_dirty.load(); }

 protected:
  ~DriveLogHeaderItem() override;

 private:
  void ReadName();
  void Unregister();

  ScreenSet m_screenSet;
  UIComponentText* m_text = nullptr;
  MxpUIComponentImage* m_icon = nullptr;
  int32_t m_logId;
  std::atomic<bool> m_dirty{false};
  bool m_registered = false;
};
