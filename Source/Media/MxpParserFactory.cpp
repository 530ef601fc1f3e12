/*
 * Turns a path or an explicit kind into a new metadata parser. GetParserKind maps the content type
 * of the path's suffix to a kind, and CreateParser falls back on it when the caller passes
 * kMxpParserNone, then builds the matching class. No state is kept between calls. A failing call
 * leaves *out as it was, while a successful one replaces and destroys the parser *out held.
 */
#include "Source/Media/MxpParserFactory.h"

#include "Source/Media/MxpASFParser.h"
#include "Source/Media/MxpID3Parser.h"
#include "Source/Media/MxpMp3Parser.h"
#include "Source/Media/MxpMp4AACParser.h"
#include "Source/Media/MxpMp4Parser.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Media/MxpWaveParser.h"
#include "Source/Runtime/MxpLog.h"

int MxpParserFactory::GetParserKind(const wchar_t* path) {
  const int length = MxpParserUtils::GetStringLength(path, kMxpMaxPath);
  if (length == 0) return kMxpParserNone;
  switch (MxpParserUtils::GetContentType(path, length)) {
    case kMxpContent3g2:
    case kMxpContent3gp:
    case kMxpContentM4v:
    case kMxpContentM4a:
    case kMxpContentM4b:
      return kMxpParserMp4;
    // aac files go to the ID3 parser, not to one of the MP4 parsers.
    case kMxpContentAac:
      return kMxpParserId3;
    case kMxpContentAsf:
    case kMxpContentWma:
    case kMxpContentWmv:
      return kMxpParserAsf;
    case kMxpContentMp3:
    case kMxpContentMp3d:
      return kMxpParserMp3;
    case kMxpContentMp4:
      return kMxpParserMp4Aac;
    case kMxpContentWav:
    case kMxpContentWave:
      return kMxpParserWave;
    // Suffixes that are known but have no parser, such as amr, png or m3u, end here together with
    // unknown ones.
    default:
      return kMxpParserNone;
  }
}

HRESULT MxpParserFactory::CreateParser(std::unique_ptr<IMxpParser>* out, const wchar_t* path, int kind) {
  if (path == nullptr || out == nullptr) {
    MXP_LOG_ERROR("%s, %s\n", path == nullptr ? "pFile == NULL" : "pFile != NULL",
                  out != nullptr ? "ppParser != NULL" : "ppParser == NULL");
    return E_INVALIDARG;
  }
  // A nonzero kind wins over the suffix: kind 1 with a .wav path builds the MP3 parser. If the
  // path gives no kind either, kind stays 0 and the switch ends in E_INVALIDARG.
  if (kind == kMxpParserNone) kind = GetParserKind(path);
  switch (kind) {
    case kMxpParserMp3:
      out->reset(new MxpMp3Parser(path));
      return S_OK;
    case kMxpParserMp4:
      out->reset(new MxpMp4Parser(path));
      return S_OK;
    case kMxpParserMp4Aac:
      out->reset(new MxpMp4AACParser(path));
      return S_OK;
    case kMxpParserId3:
      out->reset(new MxpID3Parser(path));
      return S_OK;
    // The three ASF kinds build the same parser, which is not told which of them was asked for.
    case kMxpParserAsf:
    case kMxpParserAsfAudio:
    case kMxpParserAsfVideo:
      out->reset(new MxpASFParser(path));
      return S_OK;
    case kMxpParserWave:
      out->reset(new MxpWaveParser(path));
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT MxpParserFactory::CreateParserForBuffer(std::unique_ptr<IMxpParser>* out, const uint8_t* buffer, uint32_t size,
                                                int kind) {
  if (out == nullptr || buffer == nullptr) return E_INVALIDARG;
  if (kind != kMxpParserId3) return E_NOTIMPL;
  out->reset(new MxpID3Parser(buffer, size));
  return S_OK;
}
