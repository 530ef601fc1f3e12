// The MP4 walker for files with the mp4 suffix (see MxpMp4Parser).
#pragma once

#include "Source/Media/MxpMp4Parser.h"

class MxpMp4AACParser : public MxpMp4Parser {
 public:
  explicit MxpMp4AACParser(const wchar_t* path);
};
