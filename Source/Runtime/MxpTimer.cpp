/*
 * Turns tick differences into seconds and prints them, with one file-level timer shared for
 * start-up.
 */
#include "Source/Runtime/MxpTimer.h"

#include "Platform/Core/Clock.h"
#include "Source/Runtime/MxpLog.h"

MxpTimer::MxpTimer(const char* name) : m_name(name != nullptr ? name : "") {
  m_startTick = plat::Clock::Get().TickCount();
  m_lastTick = m_startTick;
}

void MxpTimer::Print(const char* label) {
  const uint32_t now = plat::Clock::Get().TickCount();
  const float total = static_cast<float>(now - m_startTick) * 0.001f;
  // The exchange reads the previous checkpoint and stores this one in a single step. Unsigned
  // subtraction survives a counter wrap: 0xFFFFFFFB to 5 gives 10.
  const float step = static_cast<float>(now - m_lastTick.exchange(now)) * 0.001f;
  MxpPrint("[MXP TIMING <%s>]: %.3f (%.3f) [%s]\n", m_name, static_cast<double>(total), static_cast<double>(step),
           label != nullptr ? label : "");
}

namespace {
MxpTimer g_startupTimer("");
}

MxpTimer& MxpTimer::Startup() { return g_startupTimer; }
