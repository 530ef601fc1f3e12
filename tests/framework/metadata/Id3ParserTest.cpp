/*
 * Builds ID3 tags byte by byte, runs MxpID3Parser over them and compares the fields it stores with
 * the values written. The usual path is frame bodies into Id3Frame, frames into Id3Tag, then the
 * tag into ParseFile or ParseBuffer, which fill a Record that frees its strings when it leaves
 * scope. File tests mostly put zero-filled MPEG frames beside the tag. A parse that finds a tag
 * returns S_OK, while one that finds none leaves kind 5; genre 148 stands for no known genre.
 * Tests with their own TempDir share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Source/Media/MxpID3Parser.h"
#include "framework/metadata/MediaBuilders.h"

using namespace metatest;

namespace {

HRESULT ParseFile(const std::wstring& path, Record& record) {
  MxpID3Parser parser(path.c_str());
  return parser.Parse(record.get());
}

// The parser gets a bare pointer and a size, so `bytes` has to stay alive until Parse returns. A
// temporary passed by a caller does, since it lives to the end of the full expression.
HRESULT ParseBuffer(const Bytes& bytes, Record& record) {
  MxpID3Parser parser(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return parser.Parse(record.get());
}

const uint8_t kCollectionId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes Priv(const std::string& owner) {
  return Builder().Str(owner).U8(0).Raw(Bytes(kCollectionId, kCollectionId + 16));
}

// A picture frame body: encoding, MIME type, picture type, description,
// then `picture`.
Bytes Apic(uint8_t pictureType, const Bytes& picture, uint8_t encoding = 0) {
  // The MIME type is single-byte text with one zero after it whatever `encoding` says; only the
  // description changes form. A reader must therefore apply the encoding to the second string
  // alone to find where the picture starts.
  Builder b;
  b.U8(encoding).Str("image/jpeg").U8(0).U8(pictureType);
  // With encoding 1 the description takes 14 bytes: the FF FE mark, five two-byte letters and a
  // two-byte terminator. In the other branch it takes 6. A parser that looks for the wrong
  // terminator width reports a shifted picture offset.
  if (encoding == 1) {
    b.U8(0xFF).U8(0xFE).Utf16Le(L"cover", true);
  } else {
    b.Str("cover").U8(0);
  }
  return b.Raw(picture);
}

// Where `needle` starts in `haystack`.
size_t Find(const Bytes& haystack, const Bytes& needle) {
  // Gives the first match, or haystack.size() when there is none, so a test picture needs content
  // that occurs nowhere earlier in the file.
  return static_cast<size_t>(std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
                             haystack.begin());
}

}  // namespace

TEST(ID3Parser, ReadsVersion23TextFramesInTheirEncodings) {
  testsupport::TempDir dir;
  const Bytes picture = Builder().Str("JPEGDATA").Fill(100, 0xAB);
  const Bytes tag = Id3Tag(
      3, Concat({
             Id3Frame(3, "TIT2", Id3Text(0, "  Caf\xE9  ")),  // Latin-1, trimmed
             Id3Frame(3, "TPE1", Id3Utf16(L"Bj\x00F6rk")),
             Id3Frame(3, "TALB", Builder().U8(1).Utf16Le(L"No Mark", true)), Id3Frame(3, "TYER", Id3Text(0, "1999")),
             Id3Frame(3, "TCOM", Builder().U8(1).U8(0xFE).U8(0xFF).Utf16Be(L"Big", false)),
             Id3Frame(3, "TRCK", Id3Text(0, "3/12")), Id3Frame(3, "TCON", Id3Text(0, "(17)")),
             Id3Frame(3, "COMM", Id3Text(0, "not read")), Id3Frame(3, "PRIV", Priv("Other/Owner")),
             Id3Frame(3, "APIC", Apic(3, picture)), Id3Frame(3, "PRIV", Priv("WM/WMCollectionID")),
             Bytes(64, 0),  // padding
         }));
  // The name ends in .aac although MPEG frames follow the tag, so the tag has to be read under
  // that extension too.
  const Bytes file = Concat({tag, Mp3Frames(4)});
  const std::wstring path = WriteFile(dir, "a.aac", file);
  Record record;
  ASSERT_EQ(ParseFile(path, record), S_OK);
  EXPECT_EQ(record->kind, 0u);
  EXPECT_EQ(Text(record->title), L"Caf\x00E9");
  EXPECT_EQ(Text(record->artist), L"Bj\x00F6rk");
  EXPECT_EQ(Text(record->album), L"No Mark");  // UTF-16 without a byte-order mark
  EXPECT_EQ(Text(record->year), L"1999");
  EXPECT_EQ(Text(record->composer), L"Big");  // big-endian byte-order mark
  // The tag does hold a COMM frame with text, so null here means the frame was passed over, not
  // that it was absent.
  EXPECT_EQ(record->comment, nullptr);
  // "3/12" is track and total; the number before the slash is kept.
  EXPECT_EQ(record->track, 3u);
  EXPECT_EQ(record->genre, 17u);  // "(17)" is a reference into the list
  // The picture is 108 bytes (8 letters and 100 fill bytes). The size leaves out the encoding,
  // MIME type, picture type and description that precede it in the frame.
  EXPECT_EQ(record->pictureSize, picture.size());
  // The offset counts from the start of the file, not from the tag's body or the frame.
  EXPECT_EQ(record->pictureOffset, Find(file, picture));
  EXPECT_EQ(std::memcmp(record->collectionId, kCollectionId, 16), 0);
}

// UTF-16 text frames (encoding 1) without a byte-order mark, in either
// byte order: the order is told from the text. Before, big-endian text read
// as little-endian ("BE Title" as U+4200 U+4500...).
TEST(ID3Parser, Utf16TextWithoutAMarkReadsInTheByteOrderItWasWritten) {
  const struct {
    const wchar_t* text;
  } cases[] = {
      {L"BE Title"},
      {L"Bj\x00F6rk"},                             // Latin-1 letters
      {L"\x041F\x0440\x0438\x0432\x0435\x0442"},   // Cyrillic: no zero bytes, one high byte
      {L"\x05E9\x05DC\x05D5\x05DD \x05E2\x05D5\x05DC\x05DD"},  // Hebrew with a blank
      {L"\x5F20\x4F1F 1999"},                      // Chinese with a blank and digits
      {L"A"},
  };
  for (const auto& c : cases) {
    // Each text is written four ways, in both byte orders and with and without a terminator, so
    // neither the order nor a closing zero pair can be taken for granted. "A" without a terminator
    // is the tightest case: the two bytes 41 00 or 00 41 are all there is to judge by.
    for (const bool bigEndian : {false, true}) {
      for (const bool withNul : {false, true}) {
        Builder body;
        // Encoding 1 normally promises a byte-order mark; the text follows directly here, so the
        // first two bytes are already a character.
        body.U8(1);
        if (bigEndian) {
          body.Utf16Be(c.text, withNul);
        } else {
          body.Utf16Le(c.text, withNul);
        }
        const Bytes tag = Id3Tag(3, Id3Frame(3, "TIT2", body));
        Record record;
        ASSERT_EQ(ParseBuffer(tag, record), S_OK);
        EXPECT_EQ(Text(record->title), c.text)
            << plat::WideToUtf8(c.text) << (bigEndian ? " big-endian" : " little-endian") << (withNul ? " with NUL" : "");
      }
    }
  }
}

// What follows the terminator (padding, another program's leftovers) does
// not tell the text's byte order: "A" little-endian, then bytes that would
// read as big-endian text.
TEST(ID3Parser, BytesAfterTheTerminatorDoNotTellTheByteOrder) {
  Builder body;
  body.U8(1).Utf16Le(L"A", true);
  // After the encoding byte the body reads 41 00, 00 00, then 00 41 three times. Counted over the
  // whole body, the three big-endian pairs would outvote the single little-endian one, so the
  // judgement has to stop at the terminator.
  for (int i = 0; i < 3; ++i) body.U8(0).U8('A');
  Record record;
  ASSERT_EQ(ParseBuffer(Id3Tag(3, Id3Frame(3, "TIT2", body)), record), S_OK);
  EXPECT_EQ(Text(record->title), L"A");
}

TEST(ID3Parser, ReadsVersion24AndVersion22Tags) {
  testsupport::TempDir dir;
  // With its encoding byte the body is 301 bytes. Version 2.4 writes that size as 00 00 02 2D,
  // which read as a plain number would be 557 and would carry the walk past the next frames.
  const std::string longTitle(300, 'T');  // a size whose syncsafe form differs from the plain one
  const Bytes v24 = Id3Tag(4, Concat({
                                  Id3Frame(4, "TIT2", Id3Text(3, longTitle)),
                                  Id3Frame(4, "TPE1", Id3Text(3, "\xC3\x9Cn\xC3\xAF \xE2\x98\x83")),  // UTF-8
                                  Id3Frame(4, "TALB", Id3Utf16Be(L"Big Endian")),
                                  Id3Frame(4, "TDRC", Id3Text(0, "2004")),
                                  Id3Frame(4, "TCON", Id3Text(0, "17")),
                                  // Unsynchronised: FF 00 stands for FF.
                                  Id3Frame(4, "TCOM", Builder().U8(0).Str("A").U8(0xFF).U8(0).Str("B"), 0x02),
                                  // A data length indicator before the text.
                                  Id3Frame(4, "TRCK", Builder().Be32(SyncSafe(3)).U8(0).Str("07"), 0x01),
                              }));
  Record record;
  ASSERT_EQ(ParseFile(WriteFile(dir, "v24.mp3", Concat({v24, Mp3Frames(2)})), record), S_OK);
  EXPECT_EQ(Text(record->title), std::wstring(longTitle.begin(), longTitle.end()));
  EXPECT_EQ(Text(record->artist), L"\x00DCn\x00EF \x2603");
  EXPECT_EQ(Text(record->album), L"Big Endian");
  EXPECT_EQ(Text(record->year), L"2004");
  EXPECT_EQ(record->genre, 17u);
  // The literal is in two pieces because a hex escape takes every hex digit after it, and B is
  // one.
  EXPECT_EQ(Text(record->composer),
            L"A\x00FF"
            L"B");
  // The frame body is a four-byte length, the encoding byte and "07". If the length were not
  // skipped, its leading zero would pass for the encoding and the track would be lost.
  EXPECT_EQ(record->track, 7u);

  // Version 2.2 frames have a three-letter id, a plain three-byte size and no flags, so their
  // header is 6 bytes instead of 10.
  const Bytes v22 = Id3Tag(2, Concat({
                                  Id3Frame(2, "TT2", Id3Text(0, "Old")),
                                  Id3Frame(2, "TP1", Id3Text(0, "Artist")),
                                  Id3Frame(2, "TRK", Id3Text(0, "5")),
                                  Id3Frame(2, "TCO", Id3Text(0, "(17)")),
                              }));
  // A fresh record, so that no value from the 2.4 tag can satisfy the checks below.
  Record old;
  ASSERT_EQ(ParseFile(WriteFile(dir, "v22.mp3", Concat({v22, Mp3Frames(2)})), old), S_OK);
  EXPECT_EQ(Text(old->title), L"Old");
  EXPECT_EQ(Text(old->artist), L"Artist");
  EXPECT_EQ(old->track, 5u);
  EXPECT_EQ(old->genre, 17u);
}

TEST(ID3Parser, GenreFramesByNameNumberOrReference) {
  testsupport::TempDir dir;
  const struct {
    int major;
    const char* text;
    uint32_t genre;
    bool logged;
  } cases[] = {
      {3, "Rock", 17, false},  {3, "(17)", 17, false},        {3, "(17)Rock", 17, false}, {3, "17", 17, false},
      {3, "Polka", 75, false}, {3, "Unheard Of", 148, false}, {3, "(200)", 148, false},   {2, "(8)", 8, false},
      {2, "Rock", 148, true},  // a version 2.2 genre must be a reference
  };
  for (const auto& c : cases) {
    // Declared inside the loop because googletest allows one stdout capture at a time; the
    // destructor ends it even when an ASSERT leaves the test early.
    LogCapture log;
    const Bytes tag = Id3Tag(c.major, Id3Frame(c.major, c.major == 2 ? "TCO" : "TCON", Id3Text(0, c.text)));
    Record record;
    ASSERT_EQ(ParseFile(WriteFile(dir, "g.mp3", tag), record), S_OK) << c.text;
    EXPECT_EQ(record->genre, c.genre) << c.text;
    EXPECT_EQ(log.Contains("failed to convert genre " + std::string(c.text)), c.logged) << c.text;
  }
  // Blues and Synthpop are the two ends of the list, 0 and 147, which makes 148 the first index
  // past it. Unknown, empty and null names all give that value.
  EXPECT_EQ(MxpID3Parser::GenreIndexFromName(L"Blues"), 0u);
  EXPECT_EQ(MxpID3Parser::GenreIndexFromName(L"Synthpop"), 147u);
  EXPECT_EQ(MxpID3Parser::GenreIndexFromName(L"rock"), 148u);  // case-sensitive
  EXPECT_EQ(MxpID3Parser::GenreIndexFromName(L""), 148u);
  EXPECT_EQ(MxpID3Parser::GenreIndexFromName(nullptr), 148u);
  EXPECT_EQ(std::wstring(MxpID3Parser::GetGenreEntry(17).name), L"Rock");
  // An index beyond the list yields the entry numbered 148 and is not used to read past the table.
  EXPECT_EQ(MxpID3Parser::GetGenreEntry(500).index, 148u);
}

TEST(ID3Parser, FrameWalkDetails) {
  testsupport::TempDir dir;
  // The extended header's own size places the frames: 6 bytes in 2.3 (frames
  // at 20), 10 with a CRC (frames at 24); 2.4 counts the size field itself.
  const Bytes ext23 = Concat({Builder().Be32(6).Fill(6), Id3Frame(3, "TIT2", Id3Text(0, "Ext"))});
  // The 10-byte tag header, the 4-byte size field and the 10 bytes it counts put the first frame
  // at 24.
  const Bytes ext23crc = Concat({Builder().Be32(10).Fill(10), Id3Frame(3, "TIT2", Id3Text(0, "Crc"))});
  // Here the size of 6 covers its own four bytes plus the flag count and one flag byte, so the
  // first frame is at 16. Treating it as in 2.3 would start the walk four bytes too late.
  const Bytes ext24 = Concat({Builder().Be32(SyncSafe(6)).U8(1).U8(0), Id3Frame(4, "TIT2", Id3Text(0, "Ext4"))});
  const struct {
    Bytes tag;
    std::wstring title;
  } cases[] = {
      {Id3Tag(3, ext23, 0x40), L"Ext"},
      {Id3Tag(3, ext23crc, 0x40), L"Crc"},
      {Id3Tag(4, ext24, 0x40), L"Ext4"},
      // Padding ends the walk.
      {Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Before")), Bytes(20, 0),
                         Id3Frame(3, "TALB", Id3Text(0, "After"))})),
       L"Before"},
      // The last of TPE1/TPE2 wins (checked below), and an unknown encoding
      // stores nothing.
      {Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Kept")), Id3Frame(3, "TIT2", Id3Text(9, "Lost"))})), L"Kept"},
      // Compressed frames are not read.
      {Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "Plain")), Id3Frame(3, "TIT2", Id3Text(0, "Zip"), 0x80)})),
       L"Plain"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Record record;
    ASSERT_EQ(ParseFile(WriteFile(dir, "f.mp3", Concat({c.tag, Mp3Frames(1)})), record), S_OK);
    EXPECT_EQ(Text(record->title), c.title);
    // One case has a TALB frame, and it stands behind 20 zero bytes; a walk that skipped the
    // padding would store "After".
    EXPECT_EQ(record->album, nullptr) << "padding ends the walk";
  }
  Record artists;
  const Bytes tag =
      Id3Tag(3, Concat({Id3Frame(3, "TPE1", Id3Text(0, "Lead")), Id3Frame(3, "TPE2", Id3Text(0, "Band"))}));
  ASSERT_EQ(ParseFile(WriteFile(dir, "artists.mp3", tag), artists), S_OK);
  EXPECT_EQ(Text(artists->artist), L"Band");
}

// A frame whose text is empty, blank or no whole character (a lone byte of
// UTF-16) gives no value: it neither replaces the value of a frame before it
// nor stands as one.
TEST(ID3Parser, AnEmptyTextFrameGivesNoValue) {
  testsupport::TempDir dir;
  // The lone zero is built as std::string(1, '\0') because a "\0" literal would convert to an
  // empty string and repeat the first case.
  const Bytes empties[] = {
      Id3Text(0, ""),
      Id3Text(0, "   "),
      Id3Text(3, std::string(1, '\0')),
      Builder().U8(1).U8(0xFF).U8(0xFE),      // UTF-16: the mark alone
      Builder().U8(1).U8(0x41),               // one byte of UTF-16
      Builder().U8(1).U8(0xFF).U8(0xFE).U8(0x41),
      Builder().U8(2).U8(0x41),               // one byte of UTF-16BE
  };
  for (const Bytes& empty : empties) {
    SCOPED_TRACE(testing::PrintToString(empty));
    for (int major : {3, 4}) {
      // Each empty body is tried in three places: as TPE2 after a filled TPE1, where a later frame
      // would otherwise win, as the only TALB, and as a second TIT2. The first and last must keep
      // the earlier text, and the album must stay null, not become an empty string.
      const Bytes tag = Id3Tag(major, Concat({Id3Frame(major, "TPE1", Id3Text(0, "Real Artist")),
                                              Id3Frame(major, "TPE2", empty), Id3Frame(major, "TALB", empty),
                                              Id3Frame(major, "TIT2", Id3Text(0, "Title")),
                                              Id3Frame(major, "TIT2", empty)}));
      Record record;
      ASSERT_EQ(ParseFile(WriteFile(dir, "e.mp3", Concat({tag, Mp3Frames(1)})), record), S_OK);
      EXPECT_EQ(Text(record->artist), L"Real Artist");
      EXPECT_EQ(Text(record->title), L"Title");
      EXPECT_EQ(record->album, nullptr);
    }
  }
}

TEST(ID3Parser, AFrontCoverIsNotReplacedByAnotherPicture) {
  testsupport::TempDir dir;
  const Bytes front = Builder().Str("FRONT").Fill(40, 1);
  const Bytes other = Builder().Str("OTHER").Fill(30, 2);
  const Bytes back = Builder().Str("BACK").Fill(20, 3);
  // The rows cover a front cover (type 3) followed by another picture, a front cover that comes
  // second, and no front cover at all. In the last row the later picture wins. The second row also
  // gives the front cover a UTF-16 description, so its offset depends on the wide terminator.
  const struct {
    Bytes frames;
    const Bytes* expected;
  } cases[] = {
      {Concat({Id3Frame(3, "APIC", Apic(3, front)), Id3Frame(3, "APIC", Apic(0, other))}), &front},
      {Concat({Id3Frame(3, "APIC", Apic(0, other)), Id3Frame(3, "APIC", Apic(3, front, 1))}), &front},
      {Concat({Id3Frame(3, "APIC", Apic(4, back)), Id3Frame(3, "APIC", Apic(0, other))}), &other},
  };
  for (const auto& c : cases) {
    const Bytes file = Concat({Id3Tag(3, c.frames), Mp3Frames(1)});
    Record record;
    ASSERT_EQ(ParseFile(WriteFile(dir, "p.mp3", file), record), S_OK);
    // The pictures are 45, 35 and 24 bytes long, so the size alone tells which one was chosen.
    EXPECT_EQ(record->pictureSize, c.expected->size());
    EXPECT_EQ(record->pictureOffset, Find(file, *c.expected));
  }
}

TEST(ID3Parser, Version1TagAtTheEnd) {
  testsupport::TempDir dir;
  // Byte 125 decides whether byte 126 is a track number: zero there gives track 7 in the first
  // row, while the second row has a comment letter in it and gets track 0. Genre 255 is outside
  // the list and becomes 148. In the last row, blank fields come back as empty strings, not null,
  // unlike empty version 2 text frames.
  const struct {
    Bytes tag;
    std::wstring title, artist, album, year, comment;
    uint32_t track;
    uint32_t genre;
  } cases[] = {
      {Id3v1("Title ", "Artist", "Album", "1999", "fine", 17, 7), L"Title", L"Artist", L"Album", L"1999", L"fine", 7,
       17},
      // ID3v1.0: the comment fills its 30 bytes; they are no track number.
      {Id3v1("T", "A", "B", "2000", std::string(30, 'c'), 255), L"T", L"A", L"B", L"2000", std::wstring(30, L'c'), 0,
       148},
      // Windows-1252 bytes.
      {Id3v1("Caf\xE9", "", "", "", "", 0), L"Caf\x00E9", L"", L"", L"", L"", 0, 0},
  };
  for (const auto& c : cases) {
    Record record;
    // The tag goes last because it is looked for in the final 128 bytes of the file.
    ASSERT_EQ(ParseFile(WriteFile(dir, "v1.mp3", Concat({Mp3Frames(3), c.tag})), record), S_OK);
    EXPECT_EQ(record->kind, 0u);
    EXPECT_EQ(Text(record->title), c.title);
    EXPECT_EQ(Text(record->artist), c.artist);
    EXPECT_EQ(Text(record->album), c.album);
    EXPECT_EQ(Text(record->year), c.year);
    EXPECT_EQ(Text(record->comment), c.comment);
    EXPECT_EQ(record->track, c.track);
    EXPECT_EQ(record->genre, c.genre);
  }
}

TEST(ID3Parser, NoTagFailsWithKind5AndNoGenre) {
  testsupport::TempDir dir;
  LogCapture log;
  Record record;
  // Set beforehand so that the 148 below can only come from the failed parse itself.
  record->genre = 3;
  EXPECT_EQ(ParseFile(WriteFile(dir, "none.mp3", Mp3Frames(3)), record), E_FAIL);
  EXPECT_EQ(record->kind, 5u);
  EXPECT_EQ(record->genre, 148u);
  Record missing;
  EXPECT_TRUE(FAILED(ParseFile(plat::Utf8ToWide(dir.File("missing.mp3")), missing)));
  EXPECT_EQ(missing->kind, 5u);
  MxpID3Parser parser(L"x.mp3");
  // With no record to fill, Parse returns E_FAIL; no file named x.mp3 is created for this.
  EXPECT_EQ(parser.Parse(nullptr), E_FAIL);
}

TEST(ID3Parser, BufferSourceReadsOnlyAVersion2Tag) {
  const Bytes tag =
      Id3Tag(3, Concat({Id3Frame(3, "TIT2", Id3Text(0, "In Memory")), Id3Frame(3, "APIC", Apic(3, Bytes(10, 7)))}));
  Record record;
  ASSERT_EQ(ParseBuffer(tag, record), S_OK);
  EXPECT_EQ(Text(record->title), L"In Memory");
  EXPECT_EQ(record->pictureSize, 10u);
  // The picture closes both its frame and the tag, so it begins 10 bytes before the buffer's end.
  EXPECT_EQ(record->pictureOffset, tag.size() - 10);  // within the buffer

  // An ID3v1 tag would be found by an end-relative probe, which a buffer
  // refuses.
  Record v1;
  // The buffer is 138 bytes with a well-formed version 1 tag in its last 128, and it still has to
  // fail with no title stored. The same layout in a file is read, as the version 1 test shows.
  EXPECT_TRUE(FAILED(ParseBuffer(Concat({Bytes(10, 0), Id3v1("T", "A", "B", "1999", "", 1)}), v1)));
  EXPECT_EQ(v1->kind, 5u);
  EXPECT_EQ(v1->title, nullptr);
}
