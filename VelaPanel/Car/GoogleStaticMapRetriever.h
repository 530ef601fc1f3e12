// The static map of a drive log: the request URL of the map service's
// static-map interface (up to 50 route points, a blue start and a red end
// marker), which the drive-log page opens through the shell, and the
// background job that downloads that image into the log folder as map.png
// and tells the observers (code 3).
//
// The job deletes itself when it has run. It makes no request when map.png
// exists; it writes map.png (atomically: a failed download or write leaves
// no file) only from a 200 reply of type image/png whose body is a whole PNG
// image (it decodes) of at most kMaxImageBytes and kMaxImageSide. Whoever queued it may be
// told that it ended, written or not, through a flag it sets last (also when
// it is dropped unrun).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"

class GoogleStaticMapRetriever : public IBackgroundJob {
 public:
  static constexpr uint32_t kMaxWaypoints = 50;
  static constexpr uint32_t kMaxImageBytes = 4u * 1024u * 1024u;
  // The map asked for is 480 x 488 pixels.
  static constexpr uint32_t kMaxImageSide = 1024;

  // `ended`, when given, is set once the job has run or was dropped.
  explicit GoogleStaticMapRetriever(int32_t logId, std::shared_ptr<std::atomic<bool>> ended = nullptr);
  ~GoogleStaticMapRetriever() override;

  // Queues the download of the log's map on the manager unless one queued
  // here is still pending for the log (at most one per log): the flag that
  // the pending download sets when it has ended. Null (the job deleted)
  // when the manager, or a null one, refused it.
  static std::shared_ptr<std::atomic<bool>> Queue(IBackgroundMgr* manager, int32_t logId);

  // Downloads the map, deletes the job and returns MXP_E_JOB_FINISHED.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // Deletes the job.
  void releaseJob() override;

  // The request URL of the log's route. Fails (logged) when the waypoints
  // cannot be read, when there are none, and when the service host is not
  // usable.
  static HRESULT GetUrl(int32_t logId, std::wstring& url);

 private:
  void Retrieve();

  int32_t m_logId;
  std::shared_ptr<std::atomic<bool>> m_ended;
  bool m_listed = false;  // in the pending downloads
};
