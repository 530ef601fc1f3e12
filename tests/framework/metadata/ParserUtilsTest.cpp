/*
 * Checks how a path's suffix leads to a content type, a media class and a parser, and how the full
 * parse call joins these steps. The early tests cover the lookup and the path helpers on plain
 * strings, without files. The later ones cover the record's owned strings, the factory and the
 * combined call, where a row's callback may replace the table's class. Bad arguments are checked
 * by result code and often by log text, so the wording of those messages is part of what is fixed
 * here. The memory pool must be started before its blocks are counted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Source/Media/MxpParserFactory.h"
#include "Source/Media/MxpParserUtils.h"
#include "Source/Runtime/MxpMemory.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

// Four lookups are run on each path and must agree with one another. Case is ignored, and type 31
// with class 0x20000 is the answer when no row fits.
TEST(SuffixTable, ClassifiesPathsBySuffix) {
  LogCapture log;
  // The audio flag follows the class: 0x1 and 0x2000 count as audio. Rows with 0x10000 or 0x0,
  // such as wav, mp4 and 3gp, do not, whatever such a file may hold.
  const struct {
    const wchar_t* path;
    uint32_t type;
    uint32_t mediaClass;
    bool audio;
    bool playlist;
  } cases[] = {
      {L"\\Music\\a.MP3", 17, 0x1, true, false},
      {L"a.tif", 20, 0x8, false, false},  // not "tiff", though that starts alike
      {L"a.tiff", 21, 0x8, false, false},
      {L"a.3g", 1, 0x0, false, false},  // compared over the suffix's own length: the 3g2 row
      {L"a.jpg", 31, 0x20000, false, false},
      {L"a.jpeg", 31, 0x20000, false, false},
      {L"a.", 31, 0x20000, false, false},
      {L".mp3", 31, 0x20000, false, false},  // a dot at index 0 starts no suffix
      {L"\\Music\\noext", 31, 0x20000, false, false},
      {L"a.m4a", 15, 0x1, true, false},
      {L"a.m4b", 16, 0x2000, true, false},
      {L"a.aac", 3, 0x1, true, false},
      {L"a.amr", 30, 0x1, true, false},
      {L"a.WMA", 24, 0x1, true, false},
      {L"a.wav", 22, 0x10000, false, false},
      {L"a.mp4", 18, 0x10000, false, false},
      {L"a.mp3d", 29, 0x10000, false, false},
      {L"a.3gp", 2, 0x0, false, false},
      {L"a.asf", 4, 0x0, false, false},
      {L"a.m3u", 28, 0x20, false, true},
      {L"a.pls", 27, 0x20, false, true},
      {L"a.wpl", 26, 0x20, false, true},
      {L"a.asx", 5, 0x20, false, true},
      {L"a.wmv", 25, 0x2, false, false},
  };
  for (const auto& c : cases) {
    // With -1 the length is taken from the terminator.
    EXPECT_EQ(MxpParserUtils::GetContentType(c.path, -1), c.type) << c.path;
    EXPECT_EQ(MxpParserUtils::GetMediaClass(c.path, -1), c.mediaClass) << c.path;
    EXPECT_EQ(MxpParserUtils::IsAudioFile(c.path, -1), c.audio) << c.path;
    EXPECT_EQ(MxpParserUtils::IsPlaylistFile(c.path, -1), c.playlist) << c.path;
  }
  // The given length counts, not the terminator.
  EXPECT_EQ(MxpParserUtils::GetContentType(L"a.mp3.jpg", 5), 17u);
  // 0x2000 is the class of m4b in the table above, and 0x2 that of wmv.
  EXPECT_TRUE(MxpParserUtils::IsAudioMediaClass(0x2000));
  EXPECT_FALSE(MxpParserUtils::IsAudioMediaClass(0x2));
  // A suffix given directly: an empty one names no row.
  EXPECT_EQ(MxpParserUtils::GetContentTypeFromSuffix(L"mp3", 3), 17u);
  EXPECT_EQ(MxpParserUtils::GetContentTypeFromSuffix(L"mp3", 0), 31u);
  // Suffixes are passed without their dot, and case is ignored here too.
  EXPECT_EQ(MxpParserUtils::GetMediaClassFromSuffix(L"WPL", 3), 0x20u);

  // A null pointer gives the same 31 as an unknown suffix, even with a length of 3, so callers
  // cannot tell the two apart by the result. The log does.
  EXPECT_EQ(MxpParserUtils::GetContentType(nullptr, 0), 31u);
  EXPECT_EQ(MxpParserUtils::GetContentTypeFromSuffix(nullptr, 3), 31u);
  const std::string& out = log.Take();
  EXPECT_NE(out.find("[FB ERROR]"), std::string::npos);
  EXPECT_NE(out.find("suffixLen is NULL and pSuffix is \n"), std::string::npos);
  EXPECT_NE(out.find("pPathName is NULL!"), std::string::npos);
  // This message and the next differ only in what follows NULL, so the last character of each
  // search text must stay.
  EXPECT_NE(out.find("pSuffix is NULL!"), std::string::npos);
  EXPECT_NE(out.find("pSuffix is NULL\n"), std::string::npos);
}

TEST(SuffixTable, PathHelpers) {
  // No expected length is -7, so the checks also prove that GetSuffix writes the length, including
  // the 0 when there is no suffix.
  int length = -7;
  const wchar_t* path = L"\\Music\\Song.Name.mp3";
  // The last dot counts: "Song.Name.mp3" gives "mp3", not "Name.mp3".
  const wchar_t* suffix = MxpParserUtils::GetSuffix(path, -1, &length);
  ASSERT_NE(suffix, nullptr);
  EXPECT_EQ(std::wstring(suffix), L"mp3");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(MxpParserUtils::GetSuffix(L"noext", -1, &length), nullptr);
  EXPECT_EQ(length, 0);

  EXPECT_EQ(std::wstring(MxpParserUtils::GetFileName(path, -1)), L"Song.Name.mp3");
  EXPECT_EQ(std::wstring(MxpParserUtils::GetFileName(L"Song.mp3", -1)), L"Song.mp3");
  // The result is the smaller of the limit and the real length: 4 of the six letters in "abcdef",
  // but 2 for "ab".
  EXPECT_EQ(MxpParserUtils::GetStringLength(L"abcdef", 4), 4);
  EXPECT_EQ(MxpParserUtils::GetStringLength(L"ab", 4), 2);
  EXPECT_EQ(MxpParserUtils::GetStringLength(nullptr, 4), 0);

  // StripSuffix shortens the text in place, so it needs a writable array rather than a literal.
  // Only the part from the last dot goes.
  wchar_t text[] = L"a.b.c";
  MxpParserUtils::StripSuffix(text, -1);
  EXPECT_EQ(std::wstring(text), L"a.b");
  // A dot at index 0 starts no suffix, the same rule as in the lookup; otherwise the whole name
  // would be erased.
  wchar_t dotFirst[] = L".hidden";
  MxpParserUtils::StripSuffix(dotFirst, -1);
  EXPECT_EQ(std::wstring(dotFirst), L".hidden");

  // djb2: 5381 x 33 + 'a'; letters lowered unless the case is kept.
  EXPECT_EQ(MxpParserUtils::HashPath(L"a", 1, false), 5381u * 33u + 'a');
  // With false, both spellings must share one hash; with true, they must differ.
  EXPECT_EQ(MxpParserUtils::HashPath(L"ABC", 3, false), MxpParserUtils::HashPath(L"abc", 3, false));
  EXPECT_NE(MxpParserUtils::HashPath(L"ABC", 3, true), MxpParserUtils::HashPath(L"abc", 3, true));
  // A null path hashes to the starting value 5381, as if no character had been added.
  EXPECT_EQ(MxpParserUtils::HashPath(nullptr, 3, false), 5381u);
  // The given length cuts the text: two characters of "abc" hash like the whole of "ab".
  EXPECT_EQ(MxpParserUtils::HashPath(L"abc", 2, false), MxpParserUtils::HashPath(L"ab", -1, false));
}

TEST(SuffixTable, TitleFromFileName) {
  // The name has 304 characters. Its title is cut to 259, so that it and the terminator fit a
  // buffer of kMxpMaxPath.
  const std::wstring longName = std::wstring(300, L'x') + L".mp3";
  // Both the backslash and the slash end a folder name. A suffix is removed only when the table
  // knows it, so "Song.xyz" stays whole.
  const struct {
    std::wstring path;
    std::wstring title;
  } cases[] = {
      {L"\\Music\\Song.mp3", L"Song"}, {L"\\Music\\Song.xyz", L"Song.xyz"},  // unknown suffix stays
      {L"Song.mp3", L"Song"},          {L"\\Song.mp3", L"Song"},  // a file in the root has no backslash in its title
      {L"/tmp/dir/Song.wma", L"Song"}, {L"\\Music\\" + longName, std::wstring(259, L'x')},
  };
  LogCapture log;
  for (const auto& c : cases) {
    // GetTitleFromFileName is given no buffer size, so the caller must provide kMxpMaxPath
    // characters.
    wchar_t buffer[kMxpMaxPath];
    ASSERT_EQ(MxpParserUtils::GetTitleFromFileName(c.path.c_str(), static_cast<int>(c.path.size()), buffer), S_OK);
    EXPECT_EQ(std::wstring(buffer), c.title) << c.path;
  }
  wchar_t buffer[kMxpMaxPath];
  // Null arguments give E_FAIL here, unlike the E_INVALIDARG of CopyString and the factory.
  EXPECT_EQ(MxpParserUtils::GetTitleFromFileName(nullptr, 3, buffer), E_FAIL);
  EXPECT_EQ(MxpParserUtils::GetTitleFromFileName(L"a.mp3", 5, nullptr), E_FAIL);
}

TEST(MetaDataRecord, CopyStringReplacesAndFreeMetaDataClearsEveryText) {
  LogCapture log;
  // The pool has to run before the first copy, because the block counts below are read from it.
  ASSERT_EQ(MxpMemoryInit(), 0u);
  {
    // The inner scope ends the record's life before MxpMemoryShutdown() is called.
    Record record;
    EXPECT_EQ(MxpParserUtils::CopyString(L"ab", &record->title), S_OK);
    // A longer text in place of a shorter one (the sanitizer build sees any
    // write past the first copy).
    EXPECT_EQ(MxpParserUtils::CopyString(L"a much longer title than before", &record->title), S_OK);
    EXPECT_EQ(Text(record->title), L"a much longer title than before");
    // A null source is refused and leaves the field as it was, here null.
    EXPECT_EQ(MxpParserUtils::CopyString(nullptr, &record->album), E_INVALIDARG);
    EXPECT_EQ(record->album, nullptr);
    EXPECT_EQ(MxpParserUtils::CopyString(L"x", nullptr), E_INVALIDARG);
    // These are the text fields that FreeMetaData must release; a new one in the record belongs in
    // this list and in the count of 8.
    wchar_t** fields[] = {&record->title,    &record->album, &record->artist,       &record->comment,
                          &record->composer, &record->year,  &record->extraText[0], &record->extraText[1]};
    for (wchar_t** field : fields) MxpParserUtils::CopyString(L"text", field);
    // The title was already set twice before the loop. Eight blocks for eight fields, not nine or
    // more, show that each replaced copy was freed.
    EXPECT_EQ(MxpMemoryHeapBlocks(), 8u);
    MxpParserUtils::FreeMetaData(record.get());
    // The pointers must be cleared as well as freed, or the record would keep addresses of
    // released blocks.
    for (wchar_t** field : fields) EXPECT_EQ(*field, nullptr);
    EXPECT_EQ(MxpMemoryHeapBlocks(), 0u);
  }
  MxpMemoryShutdown();
}

TEST(ParserFactory, ChoosesTheParserBySuffix) {
  LogCapture log;
  // Kind 0 means no parser. A suffix can be known to the table and still have none: amr has type
  // 30 and an audio class, yet gives 0 here.
  const struct {
    const wchar_t* path;
    int kind;
  } cases[] = {
      {L"a.mp3", 1}, {L"a.mp3d", 1}, {L"a.m4a", 2}, {L"a.3gp", 2}, {L"a.m4v", 2}, {L"a.m4b", 2},
      {L"a.3g2", 2}, {L"a.mp4", 3},  {L"a.aac", 4}, {L"a.wma", 5}, {L"a.wmv", 5}, {L"a.asf", 5},
      {L"a.wav", 8}, {L"a.wave", 8}, {L"a.amr", 0}, {L"a.m3u", 0}, {L"a.jpg", 0}, {L"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MxpParserFactory::GetParserKind(c.path), c.kind) << c.path;
  EXPECT_EQ(MxpParserFactory::GetParserKind(nullptr), 0);

  std::unique_ptr<IMxpParser> parser;
  EXPECT_EQ(MxpParserFactory::CreateParser(&parser, L"a.amr", 0), E_INVALIDARG);
  // Kinds run from 1 to 8, so 9 is refused and the pointer stays empty.
  EXPECT_EQ(MxpParserFactory::CreateParser(&parser, L"a.mp3", 9), E_INVALIDARG);
  EXPECT_EQ(parser, nullptr);
  // A kind given outright needs no matching suffix. It is also the only way shown here to get
  // kinds 6 and 7, which none of the suffixes above lead to. Creating a parser does not need the
  // file, as no a.bin is written.
  for (int kind = 1; kind <= 8; ++kind) {
    EXPECT_EQ(MxpParserFactory::CreateParser(&parser, L"a.bin", kind), S_OK) << kind;
    EXPECT_NE(parser, nullptr);
  }
  EXPECT_EQ(MxpParserFactory::CreateParser(nullptr, L"a.mp3", 0), E_INVALIDARG);
  EXPECT_EQ(MxpParserFactory::CreateParser(&parser, nullptr, 0), E_INVALIDARG);

  const uint8_t buffer[4] = {};
  // The parser from the loop must go first, or the null check after the two failing calls would
  // see it.
  parser.reset();
  // Kind 1 can be created for a path but not for a buffer; kind 4, the one for aac, works with
  // both.
  EXPECT_EQ(MxpParserFactory::CreateParserForBuffer(&parser, buffer, 4, 1), E_NOTIMPL);
  EXPECT_EQ(MxpParserFactory::CreateParserForBuffer(&parser, nullptr, 4, 4), E_INVALIDARG);
  EXPECT_EQ(parser, nullptr);
  EXPECT_EQ(MxpParserFactory::CreateParserForBuffer(&parser, buffer, 4, 4), S_OK);
  EXPECT_NE(parser, nullptr);

  const std::string& out = log.Take();
  // The two messages tell which of the two pointers was null.
  EXPECT_NE(out.find("pFile != NULL, ppParser == NULL"), std::string::npos);
  EXPECT_NE(out.find("pFile == NULL, ppParser != NULL"), std::string::npos);
}

TEST(ParseMetaDataFromFile, ReportsTheClassOfTheRowOrOfItsCallback) {
  testsupport::TempDir dir;
  LogCapture log;
  Record record;
  // 77 is no class in the table, so the 0 expected after the unknown suffix must have been written
  // by the call.
  uint32_t mediaClass = 77;

  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(nullptr, 0, &mediaClass, record.get()), E_INVALIDARG);
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(L"a.mp3", 5, nullptr, record.get()), E_INVALIDARG);
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(L"a.mp3", 5, &mediaClass, nullptr), E_INVALIDARG);

  // Unknown suffix: class 0.
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(L"a.jpg", 5, &mediaClass, record.get()), E_INVALIDARG);
  // GetMediaClass answers 0x20000 for the same path; this call reports 0 instead.
  EXPECT_EQ(mediaClass, 0u);
  // A playlist row's callback: no file is read.
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(L"missing.pls", -1, &mediaClass, record.get()), S_OK);
  EXPECT_EQ(mediaClass, 0x20u);
  // A row without a parser: the table's class and the factory's failure.
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(L"list.m3u", -1, &mediaClass, record.get()), E_INVALIDARG);
  EXPECT_EQ(mediaClass, 0x20u);
  // A missing file keeps the table's class.
  const std::wstring missing = plat::Utf8ToWide(dir.File("missing.mp3"));
  // Only failure is checked, not a certain code. The suffix lookup comes before the file is
  // opened, which is why the class is known all the same.
  EXPECT_TRUE(FAILED(MxpParserUtils::ParseMetaDataFromFile(missing.c_str(), -1, &mediaClass, record.get())));
  EXPECT_EQ(mediaClass, 0x1u);
  // The MP4 and ASF rows decide by what the parse found; a file that
  // cannot be read counts as video (MP4) or audio (ASF).
  const std::wstring mp4 = WriteFile(dir, "junk.mp4", Bytes(64, 0x11));
  // The call succeeds although nothing could be parsed. The class and the record's kind must
  // agree: video is 0x2 with kind 1, and for ASF audio is 0x1 with kind 0.
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(mp4.c_str(), -1, &mediaClass, record.get()), S_OK);
  EXPECT_EQ(mediaClass, 0x2u);
  EXPECT_EQ(record->kind, 1u);
  const std::wstring asf = WriteFile(dir, "junk.asf", Bytes(64, 0x11));
  EXPECT_EQ(MxpParserUtils::ParseMetaDataFromFile(asf.c_str(), -1, &mediaClass, record.get()), S_OK);
  EXPECT_EQ(mediaClass, 0x1u);
  EXPECT_EQ(record->kind, 0u);

  const std::string& out = log.Take();
  EXPECT_NE(out.find("failed to create parser for list.m3u"), std::string::npos);
  // 0x80070057 is the value of E_INVALIDARG, the factory's result passed up through the inner
  // call.
  EXPECT_NE(out.find("ParseMetaDataFromFileInternal() returned error 0x80070057 for file list.m3u"), std::string::npos);
  // The search stops at 0x, so it holds for whatever code the inner call returned.
  EXPECT_NE(out.find("Error returned from ParseMetaDataFromFileInternal: 0x"), std::string::npos);
}
