// The answer to the confirm dialog.
#pragma once

class IConfirmDialogPageListener {
 public:
  virtual ~IConfirmDialogPageListener() = default;
  virtual void OnConfirmDialogAccepted() = 0;
  virtual void OnConfirmDialogDeclined() = 0;
};
