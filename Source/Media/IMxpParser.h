// A metadata parser: reads one media file (or buffer) into an MxpMetaData
// record. Parsers are made by MxpParserFactory and hold nothing open once
// Parse has returned.
#pragma once

#include "Platform/Core/Result.h"
#include "Source/Media/MxpMetaData.h"

class IMxpParser {
 public:
  virtual ~IMxpParser() = default;

  // Fills `record` and sets its kind (5 when the file could not be read).
  // Text fields already set in the record may be replaced.
  virtual HRESULT Parse(MxpMetaData* record) = 0;
};
