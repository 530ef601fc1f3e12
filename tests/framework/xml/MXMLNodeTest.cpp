/*
 * Exercises the XML parser from wide text and from raw bytes, and the tree of nodes it hands back.
 * The fixture captures standard output for each test, keeps the latest result and owns the latest
 * tree, so a test parses, walks the nodes by name or index, and looks at the log last. The tests
 * go from well-formed documents and whitespace rules to malformed, entity-bearing, too deep and
 * too large input, which must give E_INVALIDARG and no tree. The thread test leaves the fixture's
 * parse helpers aside, since they share state.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Xml/MXMLNode.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Node pointers from Parse or ParseBytes live only until the next call of either, which replaces
// m_tree and frees the tree before it.
class MXMLNodeTest : public testing::Test {
 protected:
  void SetUp() override { CaptureStdout(); }
  void TearDown() override {
    // Taking the log here also ends the capture when the test never asked for it. The text is
    // printed only for a failed test.
    const std::string log = TakeLog();
    if (HasFailure()) std::printf("%s", log.c_str());
  }
  // A capture can be fetched only once, so the first call ends it and stores the text; later calls
  // return the same text. Whatever is printed after the first call is not in it, so parse first
  // and ask afterwards.
  std::string TakeLog() {
    if (!m_captured) {
      m_log = GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }
  bool Logged(const std::string& text) { return TakeLog().find(text) != std::string::npos; }

  // Parses and keeps the tree; null on failure (the result in m_result).
  MXMLNode* Parse(const std::wstring& xml) {
    // A non-null address that no node can have serves as a marker and is never dereferenced. If it
    // is still there after the call, the parser did not write the out pointer, and it must be
    // cleared before m_tree could try to delete it.
    MXMLNode* const stale = reinterpret_cast<MXMLNode*>(&m_result);
    MXMLNode* root = stale;  // the parse must set or clear it
    m_result = MXMLNode::Parse(xml, &root);
    if (root == stale) {
      ADD_FAILURE() << "the out pointer was left untouched";
      root = nullptr;
    }
    // Takes ownership of the new tree and deletes the previous one. On failure root is null, so
    // m_tree ends up empty.
    m_tree.reset(root);
    return root;
  }
  // Starts from null, so unlike Parse it can't tell an out pointer left alone from one that was
  // cleared.
  MXMLNode* ParseBytes(const std::string& bytes) {
    MXMLNode* root = nullptr;
    m_result = MXMLNode::ParseBytes(bytes.data(), bytes.size(), &root);
    m_tree.reset(root);
    return root;
  }
  // Accepts null, so the result of a failed lookup can be passed straight in and shows up as "<no
  // text>" in the comparison instead of crashing.
  static std::wstring Text(const MXMLNode* node) {
    std::wstring text = L"untouched";
    if (node == nullptr || FAILED(node->GetText(text))) return L"<no text>";
    return text;
  }

  HRESULT m_result = S_OK;
  std::unique_ptr<MXMLNode> m_tree;

 private:
  bool m_captured = false;
  std::string m_log;
};

// A reverse-geocoder reply as the map service sends it: declaration,
// namespace, indentation, two placemarks, escaped characters.
const wchar_t kGeocoderReply[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    L"<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
    L"  <Response>\n"
    L"    <name>48.2082,16.3738</name>\n"
    L"    <Status><code>200</code><request>geocode</request></Status>\n"
    L"    <Placemark id=\"p1\">\n"
    L"      <address>K\u00e4rntner Stra\u00dfe 1,\n        1010 Wien, \u00d6sterreich</address>\n"
    L"      <AddressDetails Accuracy=\"8\" xmlns=\"urn:oasis:names:tc:ciq:xsdschema:xAL:2.0\"/>\n"
    L"      <Point><coordinates>16.3738,48.2082,0</coordinates></Point>\n"
    L"    </Placemark>\n"
    L"    <Placemark id=\"p2\">\n"
    L"      <address>Caf\u00e9 &amp; B&#228;ckerei &lt;Wien&gt;</address>\n"
    L"    </Placemark>\n"
    L"  </Response>\n"
    L"</kml>\n";

}  // namespace

TEST_F(MXMLNodeTest, ElementTreeTextAndAttributes) {
  MXMLNode* root = Parse(L"<a x=\"1\"><b>t1</b><c/><b> t2\t\n t3 </b></a>");
  ASSERT_EQ(m_result, S_OK);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), L"a");
  EXPECT_EQ(root->GetParent(), nullptr);
  ASSERT_EQ(root->GetChildCount(), 3u);

  MXMLNode* firstB = root->GetChildByName(L"b");
  ASSERT_NE(firstB, nullptr);
  EXPECT_EQ(firstB, root->GetChildAt(0));
  EXPECT_EQ(firstB->GetParent(), root);
  EXPECT_EQ(Text(firstB), L"t1");
  // The index counts only children of that name: index 1 among the b elements is child 2 overall,
  // because c stands between them.
  MXMLNode* secondB = root->GetChildByNameAt(L"b", 1);
  ASSERT_NE(secondB, nullptr);
  EXPECT_EQ(secondB, root->GetChildAt(2));
  // Each run of blanks, tabs and line breaks becomes one blank, and the ends are trimmed: " t2\t\n
  // t3 " reads as "t2 t3".
  EXPECT_EQ(Text(secondB), L"t2 t3");
  EXPECT_EQ(root->GetChildByNameAt(L"b", 2), nullptr);
  EXPECT_EQ(root->GetChildByName(L"B"), nullptr);  // names are case-sensitive
  EXPECT_EQ(root->GetChildAt(3), nullptr);

  std::wstring value = L"untouched";
  EXPECT_EQ(root->GetAttribute(L"x", value), S_OK);
  EXPECT_EQ(value, L"1");
  // The value is set again so that the next check proves a failed lookup leaves the caller's
  // string alone.
  value = L"untouched";
  EXPECT_EQ(root->GetAttribute(L"y", value), E_INVALIDARG);
  EXPECT_EQ(value, L"untouched");

  std::wstring text = L"untouched";
  // An element without children has no text to give: GetText fails and does not return an empty
  // string.
  EXPECT_EQ(root->GetChildByName(L"c")->GetText(text), E_FAIL);
  EXPECT_EQ(text, L"untouched");
  EXPECT_EQ(root->GetText(text), E_FAIL);  // three children
  // Text is a child node of its own, so an element holding only text counts one child.
  ASSERT_EQ(secondB->GetChildCount(), 1u);
  EXPECT_TRUE(secondB->GetChildAt(0)->IsText());
  EXPECT_EQ(secondB->GetChildAt(0)->GetName(), L"#text");
}

TEST_F(MXMLNodeTest, GeocoderReplyReadsByNameWithNamespacesAndEscapes) {
  MXMLNode* root = Parse(kGeocoderReply);
  ASSERT_EQ(m_result, S_OK);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), L"kml");
  std::wstring value;
  // The namespace declaration is readable as a plain attribute, and the elements under it are
  // still found by their bare names.
  EXPECT_EQ(root->GetAttribute(L"xmlns", value), S_OK);
  EXPECT_EQ(value, L"http://earth.google.com/kml/2.0");

  MXMLNode* response = root->GetChildByName(L"Response");
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(root->GetChildCount(), 1u);      // indentation makes no node
  EXPECT_EQ(response->GetChildCount(), 4u);  // name, Status, two placemarks
  MXMLNode* placemark = response->GetChildByName(L"Placemark");
  ASSERT_NE(placemark, nullptr);
  EXPECT_EQ(placemark->GetAttribute(L"id", value), S_OK);
  EXPECT_EQ(value, L"p1");
  // The line break and the eight blanks of indentation inside the address shrink to one blank.
  EXPECT_EQ(Text(placemark->GetChildByName(L"address")), L"K\u00e4rntner Stra\u00dfe 1, 1010 Wien, \u00d6sterreich");
  MXMLNode* details = placemark->GetChildByName(L"AddressDetails");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->GetAttribute(L"Accuracy", value), S_OK);
  EXPECT_EQ(value, L"8");

  MXMLNode* second = response->GetChildByNameAt(L"Placemark", 1);
  ASSERT_NE(second, nullptr);
  // The named escapes and the numeric one are decoded: &#228; is U+00E4.
  EXPECT_EQ(Text(second->GetChildByName(L"address")), L"Caf\u00e9 & B\u00e4ckerei <Wien>");
  EXPECT_EQ(Text(response->GetChildByName(L"Status")->GetChildByName(L"code")), L"200");
}

TEST_F(MXMLNodeTest, RootIsTheDocumentElementAfterDeclarationsCommentsAndInstructions) {
  struct Case {
    const wchar_t* xml;
    const wchar_t* root;
  };
  const Case cases[] = {
      {L"<?xml version=\"1.0\"?><!-- note --><r/>", L"r"},
      {L"<?wpl version=\"1.0\"?>\r\n<smil><head/><body><seq/></body></smil>", L"smil"},
      {L"<!DOCTYPE asx><!-- x --><asx version=\"3.0\"/><!-- after -->", L"asx"},
      {L"\ufeff<r/>", L"r"},
  };
  // The root must be the element itself, whatever stands before or after it: a declaration, a
  // comment, a processing instruction, a DOCTYPE or a byte order mark.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << plat::WideToUtf8(c.xml));
    MXMLNode* root = Parse(c.xml);
    ASSERT_EQ(m_result, S_OK);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), c.root);
  }
  // The shape of a playlist file: the media entry lies three levels below the root and carries its
  // path in an attribute.
  MXMLNode* smil = Parse(L"<?wpl version=\"1.0\"?><smil><body><seq><media src=\"a.mp3\"/></seq></body></smil>");
  ASSERT_NE(smil, nullptr);
  std::wstring src;
  EXPECT_EQ(smil->GetChildByName(L"body")->GetChildByName(L"seq")->GetChildByNameAt(L"media", 0)->GetAttribute(
                L"src", src),
            S_OK);
  EXPECT_EQ(src, L"a.mp3");
}

TEST_F(MXMLNodeTest, MixedContentCommentsAndCdata) {
  MXMLNode* p = Parse(L"<p>x<i/>y</p>");
  ASSERT_NE(p, nullptr);
  // The three children are the text x, the element i and the text y. GetText fails because the
  // text is not the only child.
  EXPECT_EQ(p->GetChildCount(), 3u);
  std::wstring text;
  EXPECT_EQ(p->GetText(text), E_FAIL);

  // This parse frees the tree p pointed into, so p has to be assigned again before use. The
  // comment does not keep GetText from finding the text.
  p = Parse(L"<p><!-- c -->only</p>");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Text(p), L"only");

  p = Parse(L"<p><?target data?><![CDATA[a<b]]></p>");
  ASSERT_NE(p, nullptr);
  // Unlike a comment, a processing instruction inside an element does become a node, named after
  // its target. It also keeps the CDATA text from being the only child.
  ASSERT_EQ(p->GetChildCount(), 2u);
  EXPECT_EQ(p->GetChildAt(0)->GetName(), L"target");
  EXPECT_EQ(p->GetChildAt(1)->GetName(), L"#text");
  EXPECT_TRUE(p->GetChildAt(1)->IsText());
}

// A CDATA section is text of its element, one node with the text around it.
TEST_F(MXMLNodeTest, CdataIsTextJoinedWithItsNeighbours) {
  const struct {
    const wchar_t* xml;
    const wchar_t* text;
  } cases[] = {
      {L"<address><![CDATA[Main St 5 & Co, Town]]></address>", L"Main St 5 & Co, Town"},
      {L"<a>Main <![CDATA[St <5>]]> &amp; Co</a>", L"Main St <5> & Co"},
      {L"<a><![CDATA[x]]><![CDATA[\ty\n]]></a>", L"x y"},
      {L"<a>\n  <![CDATA[ padded\t]]>\n</a>", L"padded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << plat::WideToUtf8(c.xml));
    MXMLNode* root = Parse(c.xml);
    ASSERT_NE(root, nullptr);
    // One child proves the pieces were joined. Whitespace is reduced over the joined text: "x"
    // followed by "\ty\n" gives "x y".
    EXPECT_EQ(root->GetChildCount(), 1u);
    EXPECT_EQ(Text(root), c.text);
  }
  // Bytes from the network read the same way.
  const std::string reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><address><![CDATA[K\xC3\xB6ln & Co]]></address></r>";
  // The bytes C3 B6 are one character in UTF-8, so the CDATA content must be decoded too and not
  // copied byte by byte.
  MXMLNode* root = ParseBytes(reply);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Text(root->GetChildByName(L"address")), L"K\u00f6ln & Co");
}

TEST_F(MXMLNodeTest, MalformedInputFailsWithALogLineAndNoTree) {
  const wchar_t* cases[] = {
      L"<a>", L"", L"plain text", L"<a></b>", L"<a x='1' x='2'/>", L"<a>&undefined;</a>", L"<a/><b/>",
      L"<a>\u0001</a>", L"<!-- only a comment -->",
  };
  // Covers unclosed and mismatched tags, a repeated attribute, an unknown entity, two roots, a
  // forbidden control character and input without any element.
  for (const wchar_t* xml : cases) {
    SCOPED_TRACE(testing::Message() << plat::WideToUtf8(xml));
    EXPECT_EQ(Parse(xml), nullptr);
    EXPECT_EQ(m_result, E_INVALIDARG);
  }
  // Calls the parser directly, because the fixture's Parse always supplies an out pointer.
  EXPECT_EQ(MXMLNode::Parse(L"<a/>", nullptr), E_POINTER);
  // The log is read after all the parses, since the first look ends the capture. The checks ask
  // only that such lines occur, not that each case wrote one.
  EXPECT_TRUE(Logged("[FB ERROR]"));
  EXPECT_TRUE(Logged("XML parsing failed at line 1: "));
}

TEST_F(MXMLNodeTest, EntityExpansionIsRefused) {
  // Each level repeats the one below ten times, so lol9 would stand for 10^9 copies of "lol",
  // about three billion characters, from a document of under a thousand.
  const wchar_t kLaughs[] =
      L"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n"
      L" <!ENTITY lol \"lol\">\n"
      L" <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      L" <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      L" <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      L" <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      L" <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
      L" <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
      L" <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
      L" <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
      L" <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
      L"]>\n<lolz>&lol9;</lolz>";
  EXPECT_EQ(Parse(kLaughs), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  // A single tiny entity is refused as well: the declaration itself is the reason, not the size it
  // would expand to.
  EXPECT_EQ(Parse(L"<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;</r>"), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  EXPECT_TRUE(Logged("XML document declares the entity \"lol\"; refused"));
}

TEST_F(MXMLNodeTest, ExternalEntitiesAreNeverFetched) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("secret.txt")) << "SECRET-MARKER";
  std::ofstream(dir.File("ext.dtd")) << "<!ENTITY e \"SECRET-MARKER\">";
  // The marker text lies in real files, so a parser that did follow these references would find
  // something to read.
  const std::wstring secret = plat::Utf8ToWide("file://" + dir.File("secret.txt"));
  const std::wstring dtd = plat::Utf8ToWide("file://" + dir.File("ext.dtd"));

  // A local listener shows whether the parser tried to reach the network.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  // The port was left at 0, so the system picked a free one at bind. It has to be read back before
  // the URL can be built.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::wstring http = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/x.dtd";

  // Declared external entities refuse the document.
  for (const std::wstring& xml : {L"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + L"\">]><r>&x;</r>",
                                  L"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + http + L"\">]><r>&x;</r>",
                                  L"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + L"\"> %p;]><r>&e;</r>"}) {
    SCOPED_TRACE(plat::WideToUtf8(xml));
    // The three documents declare an entity on a file, one on the listener, and a parameter entity
    // that would pull in the DTD file.
    EXPECT_EQ(Parse(xml), nullptr);
    EXPECT_EQ(m_result, E_INVALIDARG);
  }
  // An external DTD is not loaded: its entity stays unknown and unexpanded.
  for (const std::wstring& xml : {L"<!DOCTYPE r SYSTEM \"" + dtd + L"\"><r>&e;</r>",
                                  L"<!DOCTYPE r SYSTEM \"" + http + L"\"><r>&e;</r>"}) {
    SCOPED_TRACE(plat::WideToUtf8(xml));
    MXMLNode* root = Parse(xml);
    ASSERT_NE(root, nullptr);
    // These documents declare nothing themselves, so they parse. The unresolved reference leaves
    // no child, and so no marker text either.
    EXPECT_EQ(root->GetChildCount(), 0u);
  }
  // A connection waiting in the backlog makes a listening socket readable even though nobody
  // accepts it. The zero timeout only looks at what has arrived by now.
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the parser connected to the network";
  ::close(listener);
  EXPECT_EQ(TakeLog().find("SECRET-MARKER"), std::string::npos);
}

TEST_F(MXMLNodeTest, NestingIsBounded) {
  // Builds depth elements inside one another around one text: a depth of 2 gives
  // <d><d>deep</d></d>.
  auto nested = [](uint32_t depth) {
    std::wstring xml;
    for (uint32_t i = 0; i < depth; ++i) xml += L"<d>";
    xml += L"deep";
    for (uint32_t i = 0; i < depth; ++i) xml += L"</d>";
    return xml;
  };
  MXMLNode* node = Parse(nested(MXMLNode::kMaxDepth));
  ASSERT_EQ(m_result, S_OK);
  // The root is already level 1, so kMaxDepth - 1 steps reach the innermost element. The text
  // there shows that the limit itself is still allowed; one level more is refused below.
  for (uint32_t level = 1; level < MXMLNode::kMaxDepth && node != nullptr; ++level) node = node->GetChildByName(L"d");
  EXPECT_EQ(Text(node), L"deep");

  EXPECT_EQ(Parse(nested(MXMLNode::kMaxDepth + 1)), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  // Far beyond the limit the refusal must still come back as an ordinary result, not as an
  // exhausted stack.
  EXPECT_EQ(Parse(nested(100000)), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  EXPECT_TRUE(Logged("XML document nests deeper than 128 elements; refused"));
}

TEST_F(MXMLNodeTest, OversizedInputIsRefused) {
  // The content alone fills the limit, and the tags add seven characters to it.
  std::wstring big = L"<a>" + std::wstring(MXMLNode::kMaxInputBytes, L'x') + L"</a>";
  EXPECT_EQ(Parse(big), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  // Fewer characters than the limit, but more bytes once encoded.
  big = L"<a>" + std::wstring(MXMLNode::kMaxInputBytes / 2, L'\u20ac') + L"</a>";
  // The euro sign takes three bytes in UTF-8, so half the limit in characters comes to one and a
  // half times the limit in bytes. A check on the character count would let it through.
  EXPECT_EQ(Parse(big), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  // The same limit holds for raw bytes, which come in by the other entry point.
  const std::string bytes = "<a>" + std::string(MXMLNode::kMaxInputBytes, 'x') + "</a>";
  EXPECT_EQ(ParseBytes(bytes), nullptr);
  EXPECT_EQ(m_result, E_INVALIDARG);
  EXPECT_TRUE(Logged("is larger than 4194304 bytes; refused"));
}

TEST_F(MXMLNodeTest, NonAsciiTextInUtf8AndUtf16Documents) {
  // The last character lies outside the basic plane: a surrogate pair in UTF-16 and four bytes in
  // UTF-8.
  const std::wstring text = L"\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c \U0001F600";
  const std::wstring body = L"<r a=\"\u00e9t\u00e9\"><t>" + text + L"</t></r>";
  // The argument is parsed before the body runs, so m_result already belongs to the root passed
  // in. A failed ASSERT leaves only this lambda, and the later documents are still checked.
  auto check = [&](MXMLNode* root) {
    ASSERT_EQ(m_result, S_OK);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Text(root->GetChildByName(L"t")), text);
    std::wstring value;
    EXPECT_EQ(root->GetAttribute(L"a", value), S_OK);
    EXPECT_EQ(value, L"\u00e9t\u00e9");
  };
  const std::wstring utf16Document = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
  const std::wstring utf8Document = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body;

  // Wide text is already decoded, whatever the declaration says.
  check(Parse(utf16Document));
  check(Parse(utf8Document));
  check(Parse(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body));
  // A UTF-16 file read as wide text.
  const std::vector<uint8_t> utf16 = plat::WideToUtf16Le(L"\ufeff" + utf16Document, false);
  // After this conversion the text still declares UTF-16 although it is wide by now, and the
  // declaration must not cause a second decoding.
  check(Parse(plat::Utf16LeToWide(utf16.data(), utf16.size(), false)));

  // Bytes are decoded as the document says.
  check(ParseBytes(std::string(utf16.begin(), utf16.end())));
  check(ParseBytes(plat::WideToUtf8(utf8Document)));
  // No declaration here, only the UTF-8 byte order mark in front.
  check(ParseBytes("\xEF\xBB\xBF" + plat::WideToUtf8(body)));
  // In ISO-8859-1 the single byte E9 is the accented e, so this works only if the declared
  // encoding is followed.
  MXMLNode* latin1 = ParseBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
  ASSERT_NE(latin1, nullptr);
  EXPECT_EQ(Text(latin1), L"caf\u00e9");
  // Bytes that are not what the document says fail cleanly.
  EXPECT_EQ(ParseBytes("<r>caf\xE9</r>"), nullptr);
  // Without a declaration the bytes count as UTF-8, where E9 opens a three-byte sequence that the
  // following "<" can't continue.
  EXPECT_EQ(m_result, E_INVALIDARG);
}

// The geocoder runs on a background worker while playlists are read on
// another thread.
TEST_F(MXMLNodeTest, ParsesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread, so the threads need no lock. The main thread reads them only after the
  // joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        MXMLNode* root = nullptr;
        // Calls the parser directly with a local pointer, since the fixture's m_result and m_tree
        // would be shared between the threads.
        if (MXMLNode::Parse(kGeocoderReply, &root) != S_OK || root == nullptr) ++wrong[t];
        std::wstring address;
        if (root != nullptr) {
          MXMLNode* node = root->GetChildByName(L"Response");
          node = node != nullptr ? node->GetChildByName(L"Placemark") : nullptr;
          node = node != nullptr ? node->GetChildByName(L"address") : nullptr;
          if (node == nullptr || node->GetText(address) != S_OK || address.empty()) ++wrong[t];
        }
        // The caller owns the tree. After a failed parse this deletes null, which does nothing.
        delete root;
        MXMLNode* bad = nullptr;
        // A failing parse in every round mixes the error path with successful parses on the other
        // threads.
        if (MXMLNode::Parse(L"<a><b></a>", &bad) != E_INVALIDARG || bad != nullptr) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
