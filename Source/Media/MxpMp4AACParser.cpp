/*
 * Runs the MP4 walk with strict handling of missing 'data' boxes.
 */
#include "Source/Media/MxpMp4AACParser.h"

MxpMp4AACParser::MxpMp4AACParser(const wchar_t* path) : MxpMp4Parser(path, true) {}
