/*
 * Copies one phone record into an entry, splitting each 64-bit time into two 32-bit halves and the
 * flag word into separate booleans.
 */
#include "VelaPanel/Phone/CallLogEntry.h"

// The cast keeps the low 32 bits and the shift the high ones: 0x100000005 becomes low 5, high 1.
CallLogEntry::CallLogEntry(const plat::CallLogRecord& record)
    : m_startLow(static_cast<uint32_t>(record.startTime)),
      m_startHigh(static_cast<uint32_t>(record.startTime >> 32)),
      m_endLow(static_cast<uint32_t>(record.endTime)),
      m_endHigh(static_cast<uint32_t>(record.endTime >> 32)),
      m_kind(record.kind),
      m_outgoing((record.flags & plat::kCallFlagOutgoing) != 0),
      m_connected((record.flags & plat::kCallFlagConnected) != 0),
      m_ended((record.flags & plat::kCallFlagEnded) != 0),
      m_roaming((record.flags & plat::kCallFlagRoaming) != 0),
      m_callerIdType(record.callerIdType),
      m_number(record.number),
      m_name(record.name),
      m_nameType(record.nameType),
      m_note(record.note) {}
