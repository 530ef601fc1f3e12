// Makes the metadata parser for a file (chosen by its suffix) or for a
// memory buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "Source/Media/IMxpParser.h"

// Parser kinds.
enum MxpParserKind : int {
  kMxpParserNone = 0,  // for CreateParser: decide from the path
  kMxpParserMp3 = 1,
  kMxpParserMp4 = 2,
  kMxpParserMp4Aac = 3,  // the mp4 suffix
  kMxpParserId3 = 4,
  kMxpParserAsf = 5,
  kMxpParserAsfAudio = 6,
  kMxpParserAsfVideo = 7,
  kMxpParserWave = 8,
};

class MxpParserFactory {
 public:
  MxpParserFactory() = delete;

  // The kind for the path's content type (its first 260 characters); 0 when
  // no parser reads it or the path is null or empty.
  static int GetParserKind(const wchar_t* path);
  // A parser of `kind` (0: from the path) over the file. E_INVALIDARG for
  // null arguments or a kind without a parser.
  static HRESULT CreateParser(std::unique_ptr<IMxpParser>* out, const wchar_t* path, int kind);
  // A parser over `size` bytes at `buffer` (which must outlive it): only the
  // ID3 kind reads memory, other kinds are E_NOTIMPL. E_INVALIDARG for null
  // arguments.
  static HRESULT CreateParserForBuffer(std::unique_ptr<IMxpParser>* out, const uint8_t* buffer, uint32_t size,
                                       int kind);
};
