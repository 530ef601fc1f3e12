// The paged list's control moves the list with these commands.
#pragma once

class IPagedListControlListener {
 public:
  static constexpr int kStepUp = 0;    // one item
  static constexpr int kStepDown = 1;  // one item
  static constexpr int kPageUp = 2;    // one view height
  static constexpr int kPageDown = 3;  // one view height

  // Other values are ignored.
  virtual void OnPageCommand(int command) = 0;

 protected:
  virtual ~IPagedListControlListener() = default;
};
