// The metadata the parsers read from a media file. A plain record: the text
// fields are heap strings (mxp_malloc) owned by the record, null when absent;
// MxpParserUtils::CopyString fills them and MxpParserUtils::FreeMetaData
// frees them. Copying a record copies the pointers, not the strings.
#pragma once

#include <cstdint>

// Values of MxpMetaData::kind.
constexpr uint32_t kMxpMetaKindAudio = 0;
constexpr uint32_t kMxpMetaKindVideo = 1;
constexpr uint32_t kMxpMetaKindFailed = 5;

// Values of MxpMetaData::channelCode.
constexpr uint32_t kMxpChannelsStereo = 0;
constexpr uint32_t kMxpChannelsMono = 3;
constexpr uint32_t kMxpChannelsSix = 4;
constexpr uint32_t kMxpChannelsOther = 5;

// MxpMetaData::genre when no genre is known.
constexpr uint32_t kMxpGenreNone = 148;

struct MxpMetaData {
  uint32_t kind = 0;          // 0 audio, 1 video, 5 parsing failed
  uint32_t fileSize = 0;      // bytes; written by the MP3 parser only
  uint32_t reserved[3] = {};  // written by no parser
  uint32_t track = 0;         // track number (the ASF parser writes the low 16 bits)
  uint32_t genre = 0;         // index into the ID3v1 genre list, 148 = none
  wchar_t* title = nullptr;
  wchar_t* album = nullptr;
  wchar_t* artist = nullptr;
  wchar_t* comment = nullptr;
  wchar_t* composer = nullptr;
  wchar_t* year = nullptr;
  uint32_t pictureOffset = 0;  // byte offset of an embedded picture in the file
  uint32_t pictureSize = 0;    // its length in bytes
  wchar_t* extraText[2] = {};  // owned strings that no parser fills
  uint32_t duration = 0;       // seconds
  uint32_t sampleRate = 0;     // Hz
  // MP3: bytes per second of the last sampled frame; MP4 and WAVE: sample
  // rate x bits per sample x channels; ASF: average bytes per second / 8.
  uint32_t bitrate = 0;
  uint32_t channelCode = 0;       // 3 one channel, 0 two, 4 six, 5 any other count
  uint32_t height = 0;            // video height in pixels
  uint32_t width = 0;             // video width in pixels
  uint8_t collectionId[16] = {};  // the "WM/WMCollectionID" value
};

// The channel code of a channel count.
constexpr uint32_t MxpChannelCode(uint32_t channels) {
  return channels == 1   ? kMxpChannelsMono
         : channels == 2 ? kMxpChannelsStereo
         : channels == 6 ? kMxpChannelsSix
                         : kMxpChannelsOther;
}
