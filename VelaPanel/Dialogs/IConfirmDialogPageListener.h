// The answer to the confirm dialog ("confirm-dialog"), on the render thread:
// accepted (left soft key), declined (right soft key or a tap outside the
// box). The listener selects the page that comes next.
#pragma once

class IConfirmDialogPageListener {
 public:
  virtual ~IConfirmDialogPageListener() = default;
  virtual void OnConfirmDialogAccepted() = 0;
  virtual void OnConfirmDialogDeclined() = 0;
};
