/*
 * Checks how playlist files in the PLS, M3U, ASX and WPL formats turn into a list of track paths.
 * Most tests write a playlist's bytes below the temporary device root with Parse and compare the
 * paths, the result code and the log; Resolve tests a single entry without any file. Entries come
 * out in file order with repeats kept, and the tracks themselves need not exist. The text formats
 * skip a bad line and go on, while an XML playlist that cannot be read fails as a whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelaPanel/Music/PlaylistDataItem.h"
#include "VelaPanel/Music/VelaPlaylistParser.h"
#include "framework/music/MusicTestSupport.h"

namespace {

using Paths = std::vector<std::wstring>;

// Both helpers hand back plain values, so a test can compare a whole playlist in one statement.
class PlaylistParserTest : public musictest::MusicTest {
 protected:
  // Resolves `entry` as a line of the playlist `playlist`; "FAIL" when it
  // names no file.
  static std::wstring Resolve(const std::string& entry, const std::wstring& playlist) {
    // Starts with a known text, so a call that fails without clearing its output is noticed.
    std::wstring out = L"untouched";
    // The length goes along with the pointer, so an entry may contain a zero byte, as
    // "x.mp3\0junk" with its 10 bytes does below.
    const HRESULT hr = VelaPlaylistParser::ResolveEntryPath(entry.data(), static_cast<int>(entry.size()), playlist, out);
    // A failed call must leave the output empty; leftover text is put into the result so that it
    // cannot equal "FAIL".
    if (FAILED(hr)) return out.empty() ? L"FAIL" : L"FAIL but wrote " + out;
    return out;
  }

  // Writes the playlist under the device root and reads it.
  Paths Parse(const std::string& relative, const std::string& bytes, HRESULT* result = nullptr) {
    // The file has to be there before the parser runs. The same name then serves as the device
    // path: "MUSIC/a.m3u" becomes "\MUSIC\a.m3u" below the root.
    Put(relative, bytes);
    std::wstring device = L"\\" + musictest::Device(relative);
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(L"list", On(device), PlaylistDataItem::kKindPlaylist));
    Paths out;
    // The limit 0 asks for all entries. The result code matters only to some tests, hence the
    // optional pointer.
    const HRESULT hr = VelaPlaylistParser::ParsePlaylist(item.Get(), out, 0);
    if (result != nullptr) *result = hr;
    return out;
  }
};

TEST_F(PlaylistParserTest, EntriesResolveAgainstThePlaylistFolder) {
  struct Case {
    std::string entry;
    std::wstring expected;  // below the device root; "FAIL" for no entry
  };
  // Each ".." drops one folder and stops at the root: from \Storage Card\PLAYLISTS two of them
  // reach the root, and further ones change nothing. Line ends and trailing blanks are cut, and so
  // is what follows a zero byte. Names that begin with a dot, single characters, web addresses and
  // overlong names are no entries.
  const Case cases[] = {
      {"..\\MUSIC\\x.mp3", L"\\Storage Card\\MUSIC\\x.mp3"},
      {"x.mp3", L"\\Storage Card\\PLAYLISTS\\x.mp3"},
      {".\\x.mp3", L"\\Storage Card\\PLAYLISTS\\x.mp3"},
      {"sub\\x.mp3\r\n", L"\\Storage Card\\PLAYLISTS\\sub\\x.mp3"},
      {"x.mp3  \n", L"\\Storage Card\\PLAYLISTS\\x.mp3"},
      {"\\My Documents\\x.mp3", L"\\My Documents\\x.mp3"},
      {"..\\..\\x.mp3", L"\\x.mp3"},
      // Never above the device's root.
      {"..\\..\\..\\..\\..\\etc\\x.mp3", L"\\etc\\x.mp3"},
      {"MUSIC\\..\\..\\..\\..\\etc\\x.mp3", L"\\etc\\x.mp3"},
      {"\\..\\etc\\x.mp3", L"\\etc\\x.mp3"},
      {"sub\\.\\..\\x.mp3", L"\\Storage Card\\PLAYLISTS\\x.mp3"},
      // Forward slashes are folder separators too.
      {"../MUSIC/x.mp3", L"\\Storage Card\\MUSIC\\x.mp3"},
      {"/My Documents/x.mp3", L"\\My Documents\\x.mp3"},
      // The system code page is UTF-8; other bytes read as Windows-1252.
      {"Caf\xC3\xA9.mp3", L"\\Storage Card\\PLAYLISTS\\Caf\u00e9.mp3"},
      {"Caf\xE9 \x80.mp3", L"\\Storage Card\\PLAYLISTS\\Caf\u00e9 \u20ac.mp3"},
      {std::string("x.mp3\0junk", 10), L"\\Storage Card\\PLAYLISTS\\x.mp3"},
      {"..x", L"FAIL"},
      {".x", L"FAIL"},
      {"..", L"FAIL"},
      {"..\\", L"FAIL"},
      {"..\\.x.mp3", L"FAIL"},
      {"..\\..", L"FAIL"},
      {"a", L"FAIL"},
      {"\r\n", L"FAIL"},
      {"   \r\n", L"FAIL"},
      {"http://radio.example/stream.mp3", L"FAIL"},
      {"mms://media.example/x.wma", L"FAIL"},
      {std::string(300, 'x') + ".mp3", L"FAIL"},
  };
  // Without a device root the device paths stand as they are; with one they
  // lie below it.
  for (const bool withRoot : {false, true}) {
    // On with an empty path is the root alone, so the same expected paths serve both rounds with
    // or without this prefix.
    const std::wstring root = withRoot ? On(L"") : L"";
    plat::Environment::SetDeviceRoot(root);
    const std::wstring playlist = root + L"\\Storage Card\\PLAYLISTS\\a.m3u";
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "root " << withRoot << ", entry " << c.entry);
      // "FAIL" is no path, so the root must not be put in front of it.
      EXPECT_EQ(Resolve(c.entry, playlist), c.expected == L"FAIL" ? c.expected : root + c.expected);
    }
  }
  // A device path written with the device root in front keeps it once.
  plat::Environment::SetDeviceRoot(On(L""));
  // The entry already begins with the root. Adding the root again, as for "\My Documents\x.mp3"
  // above, would give a path with the root in it twice.
  const std::string full = plat::WideToUtf8(On(L"\\MUSIC\\y.mp3"));
  EXPECT_EQ(Resolve(full, On(L"\\PLAYLISTS\\a.m3u")), On(L"\\MUSIC\\y.mp3"));
}

TEST_F(PlaylistParserTest, PlsTakesTheFileLines) {
  const std::wstring folder = On(L"\\PLAYLISTS\\");
  // The lines are taken as they stand: NumberOfEntries=4 does not keep File5 out, the web address
  // is skipped, and "FileX" has no "=" and so no value. File5 ends without a line break and is
  // still read, and b.mp3 appears twice because it is listed twice.
  const Paths paths = Parse("PLAYLISTS/road.pls",
                            "[playlist]\r\n"
                            "NumberOfEntries=4\r\n"
                            "File1=b.mp3\n"
                            "Title1=Song\r\n"
                            "File2=a.mp3\r\n"
                            "Length2=180\r\n"
                            "File3=http://radio.example/live\r\n"
                            "File4=..\\MUSIC\\c.mp3\r\n"
                            "FileX\r\n"
                            "File5=b.mp3");
  EXPECT_EQ(paths, (Paths{folder + L"b.mp3", folder + L"a.mp3", On(L"\\MUSIC\\c.mp3"), folder + L"b.mp3"}));
}

TEST_F(PlaylistParserTest, M3uTakesEveryLineThatIsNoComment) {
  const std::wstring folder = On(L"\\MUSIC\\");
  // Comments, the empty line and the line of blanks give nothing. The last line has no line break
  // but is read; "z" is dropped because a single character is too short for an entry.
  const std::string body =
      "#EXTM3U\r\n"
      "#EXTINF:123,Artist - Title\r\n"
      "first.mp3\r\n"
      "\r\n"
      "  \n"
      "Album\\second.mp3\n"
      "\\PLAYLISTS\\third.mp3\n"
      "last.mp3\n"
      "z";
  EXPECT_EQ(Parse("MUSIC/mix.m3u", body), (Paths{folder + L"first.mp3", folder + L"Album\\second.mp3",
                                                On(L"\\PLAYLISTS\\third.mp3"), folder + L"last.mp3"}));
  // M3U8 is read as M3U; a UTF-8 byte-order mark belongs to no entry.
  EXPECT_EQ(Parse("MUSIC/mix.m3u8", "\xEF\xBB\xBF" "\xC3\xA9t\xC3\xA9.mp3\n"), (Paths{folder + L"\u00e9t\u00e9.mp3"}));
}

TEST_F(PlaylistParserTest, ALongLineIsSkippedAndTheRestIsRead) {
  // The line break counts too: 268 letters and "\n" make 269, the smallest length that is skipped.
  const std::string longLine = std::string(268, 'y') + "\n";  // 269 characters taken
  EXPECT_EQ(Parse("MUSIC/a.m3u", "one.mp3\n" + longLine + "two.mp3\n"),
            (Paths{On(L"\\MUSIC\\one.mp3"), On(L"\\MUSIC\\two.mp3")}));
  EXPECT_EQ(Parse("MUSIC/a.pls", "File1=one.mp3\n" + longLine + "File2=two.mp3\n"),
            (Paths{On(L"\\MUSIC\\one.mp3"), On(L"\\MUSIC\\two.mp3")}));
  // A long title loses nothing after it.
  EXPECT_EQ(Parse("MUSIC/t.m3u", "#EXTM3U\r\n#EXTINF:200," + std::string(300, 't') + "\r\nthree.mp3\r\n"),
            (Paths{On(L"\\MUSIC\\three.mp3")}));
  // One character shorter is a line like any other.
  EXPECT_EQ(Parse("MUSIC/b.m3u", "#" + std::string(266, 'y') + "\nthree.mp3\n"), (Paths{On(L"\\MUSIC\\three.mp3")}));
  // One message each for a.m3u, a.pls and t.m3u. The line in b.m3u has "#", 266 letters and the
  // line break, 268 in all, so it stays just below the limit and adds none.
  EXPECT_EQ(CountLogged("Found corrupted playlist"), 3u);
  EXPECT_TRUE(Logged("line 2 has 269 characters or more; skipped"));

  // The limit counts characters, not UTF-8 bytes: 185 Cyrillic letters
  // (370 bytes) are a path like any other, and a line over the limit in
  // letters is skipped whole, never cut inside a letter.
  std::string cyrillic;
  std::wstring cyrillicWide;
  // Builds the name twice, as the bytes for the file and as the wide text expected back.
  for (int i = 0; i < 185; ++i) {
    cyrillic += "\xD0\x96";  // U+0416
    cyrillicWide += L'\u0416';
  }
  // 185 letters, ".mp3" and the line break are 190 characters, well under 269, though they take
  // 375 bytes.
  EXPECT_EQ(Parse("MUSIC/c.m3u8", cyrillic + ".mp3\n"), (Paths{On(L"\\MUSIC\\") + cyrillicWide + L".mp3"}));
  // Twice the letters make 375 characters, so the whole line goes and reading continues with the
  // next one.
  EXPECT_EQ(Parse("MUSIC/d.m3u8", cyrillic + cyrillic + ".mp3\nlast.mp3\n"), (Paths{On(L"\\MUSIC\\last.mp3")}));
}

TEST_F(PlaylistParserTest, HugeFilesAreBounded) {
  // More entries than a playlist may hold.
  std::string many;
  // Ten more than allowed, and repeats are kept, so the size of the result shows exactly where
  // reading stopped.
  for (size_t i = 0; i < VelaPlaylistParser::kMaxEntries + 10; ++i) many += "a.mp3\n";
  EXPECT_EQ(Parse("MUSIC/many.m3u", many).size(), VelaPlaylistParser::kMaxEntries);
  EXPECT_TRUE(Logged("entries; the rest is ignored"));

  // What lies beyond the size limit is not read.
  std::string big(VelaPlaylistParser::kMaxFileBytes, '#');
  // A line break every 200 bytes keeps each comment line below the line limit, so nothing but the
  // size limit can keep late.mp3 out. The filler alone is as large as that limit, which puts
  // late.mp3 beyond it.
  for (size_t i = 0; i < big.size(); i += 200) big[i] = '\n';
  EXPECT_TRUE(Parse("MUSIC/big.m3u", "early.mp3\n" + big + "\nlate.mp3\n") == (Paths{On(L"\\MUSIC\\early.mp3")}));
  EXPECT_TRUE(Logged("bytes; the rest is ignored"));

  // A file of one endless line.
  EXPECT_TRUE(Parse("MUSIC/line.pls", std::string(1 << 20, 'F')).empty());
}

TEST_F(PlaylistParserTest, AsxMatchesNamesInAnyCase) {
  const std::wstring folder = On(L"\\PLAYLISTS\\");
  HRESULT hr = E_FAIL;
  // Four of the eight entries give a track. The stream address, the entry with just a title and
  // the one whose reference has no address are skipped, and of two references in one entry the
  // first is taken, so no.mp3 does not appear.
  const Paths paths = Parse("PLAYLISTS/radio.asx",
                            "<ASX VERSION=\"3.0\">\r\n"
                            "  <TITLE>Drive</TITLE>\r\n"
                            "  <ENTRY><REF HREF=\"one.wma\"/></ENTRY>\r\n"
                            "  <!-- a comment -->\r\n"
                            "  <Entry><Ref Href=\"mms://media.example/live\"/></Entry>\r\n"
                            "  <entry><title>x</title><ref href=\"..\\MUSIC\\two.mp3\"/><ref href=\"no.mp3\"/></entry>\r\n"
                            "  <entry><title>no reference</title></entry>\r\n"
                            "  <entry><ref/></entry>\r\n"
                            "  <Entry><Ref HRef=\"three.mp3\"/></Entry>\r\n"
                            "  <eNtRy><rEf hReF=\"four.mp3\"/></eNtRy>\r\n"
                            "</ASX>\r\n",
                            &hr);
  EXPECT_EQ(paths, (Paths{folder + L"one.wma", On(L"\\MUSIC\\two.mp3"), folder + L"three.mp3", folder + L"four.mp3"}));
  // WPL alike.
  EXPECT_EQ(Parse("PLAYLISTS/mixed.wpl", "<SMIL><Body><SEQ><Media SRC=\"a.mp3\"/><mEdIa sRc=\"b.mp3\"/></SEQ></Body></SMIL>"),
            (Paths{folder + L"a.mp3", folder + L"b.mp3"}));
  // The document was read and its entries taken: an entry whose reference
  // has no address is skipped, not the result.
  EXPECT_EQ(hr, S_OK);
}

TEST_F(PlaylistParserTest, XmlPlaylistsWithManyElementsAreReadInOnePass) {
  // Hundreds of thousands of elements, the real entry last: each child is
  // looked at once, not once per entry before it.
  std::string empties;
  // Starting again from the first child for each entry would take about 100000 * 100000 / 2, or 5
  // billion, steps; a single pass takes 100000.
  for (int i = 0; i < 100000; ++i) empties += "<entry/>";
  EXPECT_EQ(Parse("PLAYLISTS/long.asx", "<asx>" + empties + "<entry><ref href=\"last.mp3\"/></entry></asx>"),
            (Paths{On(L"\\PLAYLISTS\\last.mp3")}));
  std::string media;
  // The same shape for WPL, where the empty elements are the media of one sequence.
  for (int i = 0; i < 100000; ++i) media += "<media/>";
  EXPECT_EQ(Parse("PLAYLISTS/long.wpl", "<smil><body><seq>" + media + "<media src=\"last.mp3\"/></seq></body></smil>"),
            (Paths{On(L"\\PLAYLISTS\\last.mp3")}));
}

TEST_F(PlaylistParserTest, WplReadsTheMediaOfItsSequence) {
  const std::wstring folder = On(L"\\PLAYLISTS\\");
  // Starts as a failure, so the S_OK checked at the end can come only from the parser.
  HRESULT hr = E_FAIL;
  // "&amp;" in an address is decoded before the path is built, giving "c & d.mp3". Other
  // attributes such as tid have no effect.
  const Paths paths = Parse("PLAYLISTS/car.wpl",
                            "<?wpl version=\"1.0\"?>\n"
                            "<smil><head><title>Car</title></head>\n"
                            "<body><seq>\n"
                            "<media src=\"a.mp3\"/>\n"
                            "<media src=\"..\\MUSIC\\b.m4a\" tid=\"{1}\"/>\n"
                            "<media src=\"c &amp; d.mp3\"/>\n"
                            "</seq></body></smil>\n",
                            &hr);
  EXPECT_EQ(paths, (Paths{folder + L"a.mp3", On(L"\\MUSIC\\b.m4a"), folder + L"c & d.mp3"}));
  EXPECT_EQ(hr, S_OK);
}

TEST_F(PlaylistParserTest, BrokenXmlPlaylistsFail) {
  struct Case {
    const char* file;
    std::string bytes;
    HRESULT expected;
    const char* logged;
  };
  // The result tells two kinds apart. Content that does not begin with "<" after a byte-order mark
  // and blanks is no XML and gives E_FAIL; the UTF-16 text "x<" is such a case. Content that
  // begins well but cannot be parsed to its end, such as "<s" or a missing end tag, gives
  // E_INVALIDARG, and so does a document that builds an address from nested entities.
  const Case cases[] = {
      {"PLAYLISTS/text.asx", "\xEF\xBB\xBF  just text", E_FAIL, "ASX playlist"},
      {"PLAYLISTS/blank.asx", "  \r\n", E_FAIL, "looks corrupted"},
      {"PLAYLISTS/empty.wpl", "", E_FAIL, "Wpl playlist"},
      {"PLAYLISTS/utf16.wpl", std::string("\xFF\xFEx\0<\0", 6), E_FAIL, "looks corrupted"},
      {"PLAYLISTS/cut16.wpl", std::string("\xFF\xFE<\0s\0", 6), E_INVALIDARG, "probably corrupted"},
      {"PLAYLISTS/cut.asx", "<asx><entry><ref href=\"a.mp3\"/>", E_INVALIDARG, "probably corrupted"},
      {"PLAYLISTS/entities.wpl",
       "<!DOCTYPE smil [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
       "<smil><body><seq><media src=\"&b;.mp3\"/></seq></body></smil>",
       E_INVALIDARG, "WPL playlist parsing failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts as success, so a parser that never reports its failure would be noticed.
    HRESULT hr = S_OK;
    EXPECT_TRUE(Parse(c.file, c.bytes, &hr).empty());
    EXPECT_EQ(hr, c.expected);
    EXPECT_TRUE(Logged(c.logged));
  }
  // Larger than an XML playlist may be.
  HRESULT hr = S_OK;
  // Well formed, and with its tags 11 bytes over the limit, so size is the only reason to refuse
  // it. Unlike an M3U file, which is read up to the limit, an XML document cut short could not be
  // parsed.
  EXPECT_TRUE(Parse("PLAYLISTS/big.asx", "<asx>" + std::string(VelaPlaylistParser::kMaxFileBytes, ' ') + "</asx>", &hr)
                  .empty());
  EXPECT_EQ(hr, E_FAIL);
}

// Playlists as other programs write them: Windows programs (byte-order
// marks, UTF-16, CR LF, upper-case elements, declarations after blank
// lines), old Mac players (CR only) and Linux players (file URIs).
TEST_F(PlaylistParserTest, PlaylistsAsOtherProgramsWriteThem) {
  const std::wstring lists = On(L"\\PLAYLISTS\\");
  const std::string root = plat::WideToUtf8(On(L""));
  // The device root as a file URI needs it: backslashes become slashes and blanks become "%20", so
  // "\tmp\a b" turns into "/tmp/a%20b".
  std::string rootUri;
  for (char c : root) rootUri += c == '\\' ? std::string("/") : c == ' ' ? std::string("%20") : std::string(1, c);
  // One text for four cases that differ just in encoding or leading blank lines, so all of them
  // must give the same two tracks.
  const std::string asx =
      "<ASX version=\"3.0\">\r\n<Title>Caf\xC3\xA9</Title>\r\n"
      "<ENTRY><REF HREF=\"Caf\xC3\xA9.mp3\"/></ENTRY>\r\n"
      "<Entry><Ref href=\"\\MUSIC\\b.wma\"/></Entry>\r\n</ASX>\r\n";
  // Declares UTF-16 and is stored that way in both cases using it. The upper-case MEDIA element
  // checks that names match in any letter case here too.
  const std::string wpl =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<?wpl version=\"1.0\"?>\r\n<smil><head><title>x</title></head>"
      "<body><seq><media src=\"..\\MUSIC\\Caf\xC3\xA9.mp3\"/><MEDIA SRC=\"c.mp3\"/></seq></body></smil>\r\n";
  const Paths cafe = {lists + L"Caf\u00e9.mp3", On(L"\\MUSIC\\b.wma")};
  const Paths music = {On(L"\\MUSIC\\Caf\u00e9.mp3"), lists + L"c.mp3"};
  // Cutting the first two bytes with substr(2) removes the byte-order mark, so the encoding must
  // be told from the content. A CR alone, a LF alone and the pair each end one line. File URIs
  // work with an empty host, "localhost" or no host part, and "%C3%A9" is decoded as UTF-8.
  // Another server's share is skipped, and a path outside the device root stays as written.
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    Paths expected;
  } cases[] = {
      {"ASX with a UTF-8 byte-order mark", "PLAYLISTS/bom.asx", "\xEF\xBB\xBF" + asx, cafe},
      {"ASX in UTF-16 LE with a byte-order mark", "PLAYLISTS/le.asx", testsupport::Utf16File(asx, false), cafe},
      {"ASX in UTF-16 BE with a byte-order mark", "PLAYLISTS/be.asx", testsupport::Utf16File(asx, true), cafe},
      {"ASX after blank lines", "PLAYLISTS/blank.asx", "\r\n\r\n  " + asx, cafe},
      {"WPL in UTF-16 LE with its declaration", "PLAYLISTS/le.wpl", testsupport::Utf16File(wpl, false), music},
      {"WPL in UTF-16 LE without a byte-order mark", "PLAYLISTS/nobom.wpl", testsupport::Utf16File(wpl, false).substr(2), music},
      {"WPL declared Windows-1252",
       "PLAYLISTS/ansi.wpl",
       "\r\n<?xml version=\"1.0\" encoding=\"windows-1252\"?><smil><body><seq><media src=\"Caf\xE9.mp3\"/>"
       "</seq></body></smil>",
       {lists + L"Caf\u00e9.mp3"}},
      {"M3U saved as Unicode (UTF-16 LE with a byte-order mark)", "PLAYLISTS/le.m3u",
       testsupport::Utf16File("#EXTM3U\r\nCaf\xC3\xA9.mp3\r\n\\MUSIC\\b.wma\r\n", false), cafe},
      {"PLS in UTF-16 BE with a byte-order mark", "PLAYLISTS/be.pls",
       testsupport::Utf16File("[playlist]\nFile1=Caf\xC3\xA9.mp3\nFile2=\\MUSIC\\b.wma\nNumberOfEntries=2\n", true), cafe},
      {"M3U with old Mac line ends", "PLAYLISTS/mac.m3u", "#EXTM3U\r#EXTINF:1,A\ra.mp3\r..\\MUSIC\\b.mp3\r",
       {lists + L"a.mp3", On(L"\\MUSIC\\b.mp3")}},
      {"M3U with mixed line ends", "PLAYLISTS/mixed.m3u", "a.mp3\r\nb.mp3\rc.mp3\nd.mp3",
       {lists + L"a.mp3", lists + L"b.mp3", lists + L"c.mp3", lists + L"d.mp3"}},
      {"PLS with old Mac line ends", "PLAYLISTS/mac.pls", "[playlist]\rFile1=a.mp3\rFile2=b.mp3\rNumberOfEntries=2\r",
       {lists + L"a.mp3", lists + L"b.mp3"}},
      {"M3U of file URIs", "PLAYLISTS/uris.m3u8",
       "#EXTM3U\nfile://" + rootUri + "/MUSIC/Caf%C3%A9%20Noir.mp3\nFILE://localhost" + rootUri +
           "/MUSIC/./x.mp3\nfile:" + rootUri + "/y.mp3\nfile://server/share/z.mp3\nhttp://radio.example/live\n"
           "file:///home/someone/Music/elsewhere.ogg\n",
       {On(L"\\MUSIC\\Caf\u00e9 Noir.mp3"), On(L"\\MUSIC\\x.mp3"), On(L"\\y.mp3"),
        L"\\home\\someone\\Music\\elsewhere.ogg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Parse(c.file, c.bytes, &hr), c.expected);
    EXPECT_EQ(hr, S_OK);
  }
  // These files are all readable, so none may be reported as damaged. The log is printed on
  // failure to show which message came up.
  EXPECT_FALSE(Logged("corrupted")) << Log();

  // The XML entry limit counts characters: a path of 185 Greek letters
  // (370 bytes in UTF-8) is kept whole.
  std::string greek;
  std::wstring greekWide;
  for (int i = 0; i < 185; ++i) {
    greek += "\xCE\xB1";  // U+03B1
    greekWide += L'\u03b1';
  }
  // With ".mp3" the address has 189 characters but 374 bytes, so a limit applied to bytes could
  // cut the name or drop the entry.
  EXPECT_EQ(Parse("PLAYLISTS/greek.wpl", "<smil><body><seq><media src=\"" + greek + ".mp3\"/></seq></body></smil>"),
            (Paths{lists + greekWide + L".mp3"}));
}

TEST_F(PlaylistParserTest, MissingFilesAndOtherTypes) {
  Paths out;
  // A missing text playlist counts as an empty one and succeeds. For the XML formats in the next
  // loop the missing file is an error, as are an unknown suffix and an empty path.
  for (const wchar_t* name : {L"\\none.pls", L"\\none.m3u"}) {
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(L"x", On(name), 0));
    EXPECT_EQ(VelaPlaylistParser::ParsePlaylist(item.Get(), out, 0), S_OK);
  }
  for (const wchar_t* name : {L"\\none.asx", L"\\none.wpl", L"\\list.txt", L""}) {
    // The empty path is passed on as it is, because On would turn it into the device root.
    RefPtr<PlaylistDataItem> item(new PlaylistDataItem(L"x", *name ? On(name) : L"", 0));
    EXPECT_EQ(VelaPlaylistParser::ParsePlaylist(item.Get(), out, 0), E_INVALIDARG);
  }
  EXPECT_EQ(VelaPlaylistParser::ParsePlaylist(nullptr, out, 0), E_INVALIDARG);
  // The list is shared by all the calls above, so this one check covers each of them.
  EXPECT_TRUE(out.empty());

  struct Type {
    const wchar_t* path;
    uint32_t type;
  };
  // The type comes from the suffix alone, in any letter case, and no file is needed. M3U and M3U8
  // share one number, and a path without a suffix has a number of its own.
  for (const Type& t : {Type{L"\\a.M3U", 28}, Type{L"\\a.m3u8", 28}, Type{L"\\a.Pls", 27}, Type{L"\\a.asx", 5},
                        Type{L"\\a.wpl", 26}, Type{L"", 31}}) {
    EXPECT_EQ(VelaPlaylistParser::GetPlaylistContentType(t.path), t.type) << plat::WideToUtf8(t.path);
  }
}

}  // namespace
