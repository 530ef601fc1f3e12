// The paged list tells its control where it stands after every change of
// its current or last page.
#pragma once

class IPagedListListener {
 public:
  virtual void OnPagePositionChanged(bool isFirstPage, bool isLastPage) = 0;

 protected:
  virtual ~IPagedListListener() = default;
};
