/*
 * Polls the frame loop's pass counters over repeated calls: the first call fixes the pass number
 * to wait for, later calls compare against it.
 */
#include "Host/PanelRest.h"

#include "Platform/Gfx/FrameStats.h"

bool PanelRest::Reached() {
  const auto looked = std::chrono::steady_clock::now();
  if (m_firstPass == 0) {
    // Counted before the request: the pass it brings is numbered later.
    m_firstPass = plat::FrameStats::PassesBegun() + 1;
    m_asked = looked;
    plat::FrameStats::RequestPass();
    return false;
  }
  // Differing counts mean a frame was presented after the quiet pass, so a newer quiet pass is
  // needed.
  if (plat::FrameStats::LastQuietPass() >= m_firstPass &&
      plat::FrameStats::PresentedAtQuietPass() == plat::FrameStats::Presented()) {
    return true;
  }
  if (looked - m_asked >= kAskAgain) {
    m_asked = looked;
    plat::FrameStats::RequestPass();
  }
  return false;
}
