/*
 * Saves and restores an address as its only serialised field.
 */
#include "VelaPanel/Car/GeocoderResult.h"

bool GeocoderResult::Serialize(std::ostream& out) { return WriteText(out, m_address); }

bool GeocoderResult::Deserialize(std::istream& in) { return ReadText(in, &m_address); }
