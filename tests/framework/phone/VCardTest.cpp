/*
 * Feeds vCard text to the parser and folders of vCard files to the contacts store, and checks the
 * names, numbers, photos and complaints that come out. The parser tests go from a string through
 * VCardParser::Parse to VCard values. The store tests go further: ToContactRecord sorts a card's
 * numbers into the fields of a ContactRecord, and Logon turns a folder into a ContactsSession that
 * is searched by position, id or telephone number. Where complaints matter, stderr is captured
 * around the call that writes them. The device root is process-wide state, so the test that
 * changes it puts it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/Result.h"
#include "Platform/Phone/VCardContactsStore.h"
#include "Platform/Phone/VCardParser.h"
#include "support/TestSupport.h"

using plat::VCard;
using plat::VCardParser;

namespace {

// Each phone is a number and its kind bits, in the order of the TEL lines. A name left empty is
// expected to be empty in the card; it is not skipped.
struct Expected {
  std::wstring first, middle, last, formatted;
  std::vector<std::pair<std::wstring, uint32_t>> phones;
};

struct ParseCase {
  const char* what;
  std::string text;
  Expected card;  // the one card expected
};

// Binary mode keeps the \r\n and \n of a test's text as they are. An existing file is replaced,
// and the stream closes on return, so a store can read the whole text straight afterwards.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

// Numbers keep their punctuation, so "(555) 0103" stays as written, but a tel URI loses its scheme
// and its parameters: "tel:+1-555-0105;ext=12" gives "+1-555-0105". Unfolding takes away one blank
// only: "Ada Mary" followed by a line with two blanks and "Jane" still has a blank between the
// words. After a quoted-printable soft break nothing is taken away, so the tab before
// "M=C3=BCller" stays in the name.
TEST(VCardParserTest, ReadsNamesAndNumbersOfEveryVersionAndEncoding) {
  const ParseCase cases[] = {
      {"2.1 quoted-printable Latin-1 with a soft line break, bare kinds",
       "BEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\nos=E9\r\n"
       "FN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Jos=E9 M=FCller\r\n"
       "TEL;CELL;VOICE:+1 555 0100\r\nTEL;WORK;FAX:555 0199\r\nEND:VCARD\r\n",
       {L"Jos\u00e9", L"", L"M\u00fcller", L"Jos\u00e9 M\u00fcller",
        {{L"+1 555 0100", VCard::kCell | VCard::kVoice}, {L"555 0199", VCard::kWork | VCard::kFax}}}},
      {"2.1 quoted-printable UTF-8 and Windows-1252 through iconv",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=85berg;Zo=C3=AB\n"
       "FN;CHARSET=windows-1252:Zo\xEB \x80\nEND:VCARD\n",
       {L"Zo\u00eb", L"", L"\u00c5berg", L"Zo\u00eb \u20ac", {}}},
      {"3.0 type lists, escapes, a folded line, a grouped property",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O'Test\\, Jr.;Ada;Mary Jane;;\r\nFN:Ada Mary\r\n  Jane O'Test\r\n"
       "TEL;TYPE=home,voice;TYPE=pref:555-0102\r\nitem1.TEL;type=CELL:(555) 0103\r\nEND:VCARD\r\n",
       {L"Ada", L"Mary Jane", L"O'Test, Jr.", L"Ada Mary Jane O'Test",
        {{L"555-0102", VCard::kHome | VCard::kVoice | VCard::kPreferred}, {L"(555) 0103", VCard::kCell}}}},
      {"4.0 quoted type, tel URIs and PREF",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Example\nN:Example;Bo;;;\n"
       "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+1-555-0104\n"
       "TEL;VALUE=uri;TYPE=work:tel:+1-555-0105;ext=12\nEND:VCARD\n",
       {L"Bo", L"", L"Example", L"Bo Example",
        {{L"+1-555-0104", VCard::kCell | VCard::kVoice | VCard::kPreferred}, {L"+1-555-0105", VCard::kWork}}}},
      {"old Mac line ends and a byte-order mark",
       "\xEF\xBB\xBF" "BEGIN:VCARD\rVERSION:3.0\rFN:Cy\rTEL:555 0106\rEND:VCARD\r",
       {L"", L"", L"", L"Cy", {{L"555 0106", 0}}}},
      {"2.1 quoted-printable soft line breaks before lines that begin with a blank or a tab",
       "BEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller-L=C3=BC=\r\n dke;Hans-Joachim=\r\n Maximilian;;;\r\n"
       "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Hans-Joachim=\r\n\tM=C3=BCller\r\nEND:VCARD\r\n",
       {L"Hans-Joachim Maximilian", L"", L"M\u00fcller-L\u00fc dke", L"Hans-Joachim\tM\u00fcller", {}}},
      {"3.0 as address books export it: item groups, TYPE lists, folded with a tab, LF only",
       "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Test//Exporter//EN\nN:Lovelace;Ada;;;\nFN:Ada Love\n\tlace\n"
       "item1.TEL;type=CELL;type=VOICE;type=pref:+44 20 7946 0000\nitem1.X-ABLabel:_$!<Mobile>!$_\n"
       "item2.TEL;TYPE=WORK,VOICE:020 7946 0001\nitem2.X-ABLabel:Office\nEND:VCARD\n",
       {L"Ada", L"", L"Lovelace", L"Ada Lovelace",
        {{L"+44 20 7946 0000", VCard::kCell | VCard::kVoice | VCard::kPreferred},
         {L"020 7946 0001", VCard::kWork | VCard::kVoice}}}},
      {"an encoding parameter cut by a fold, and a value colon that comes on a folded line",
       "BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-\n PRINTABLE:Jo=\nhn\n"
       "N;X-NOTE=\"a:b\";ENCODING=QUOTED-PRINTABLE\n :Sm=\nith;Jo\nEND:VCARD\n",
       {L"Jo", L"", L"Smith", L"John", {}}},
      {"2.1 saved as Unicode (UTF-16 LE with its mark): text is Unicode whatever its CHARSET, "
       "quoted-printable bytes are in theirs",
       testsupport::Utf16File("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xC3\xBCller;J\xC3\xBCrgen\r\n"
             "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
             "TEL;CELL:+49 170 0000\r\nEND:VCARD\r\n",
             false),
       {L"J\u00fcrgen", L"", L"M\u00fcller", L"J\u00fcrgen M\u00fcller", {{L"+49 170 0000", VCard::kCell}}}},
      {"3.0 in UTF-16 BE with its mark",
       testsupport::Utf16File("BEGIN:VCARD\nVERSION:3.0\nN:\xC3\x85" "berg;Zo\xC3\xAB;;;\nFN:Zo\xC3\xAB \xC3\x85" "berg\nEND:VCARD\n", true),
       {L"Zo\u00eb", L"", L"\u00c5berg", L"Zo\u00eb \u00c5berg", {}}},
      {"no N, no version: FN only",
       "begin:vcard\nfn:Delta Org\nend:vcard\n", {L"", L"", L"", L"Delta Org", {}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<VCard> cards = VCardParser::Parse(c.text, "case.vcf");
    // Has to end the test on failure, because cards[0] is read next; the comparison of the phone
    // counts below guards its loop in the same way.
    ASSERT_EQ(cards.size(), 1u);
    const VCard& card = cards[0];
    EXPECT_EQ(card.firstName, c.card.first);
    EXPECT_EQ(card.middleName, c.card.middle);
    EXPECT_EQ(card.lastName, c.card.last);
    EXPECT_EQ(card.formattedName, c.card.formatted);
    ASSERT_EQ(card.phones.size(), c.card.phones.size());
    for (size_t i = 0; i < card.phones.size(); ++i) {
      EXPECT_EQ(card.phones[i].number, c.card.phones[i].first) << i;
      // The bits are compared as a whole, so a kind too many fails like a missing one. A TEL line
      // without parameters gives 0, and both "pref" and "PREF=1" give kPreferred.
      EXPECT_EQ(card.phones[i].kinds, c.card.phones[i].second) << i;
    }
  }
}

// The same five bytes are expected from each way of writing them. In the 2.1 case the second
// base64 line is not indented, so the parser has to go on reading the photo until the blank line.
TEST(VCardParserTest, ReadsEmbeddedPhotosOfEveryVersion) {
  // "Vela!" in base64 is "VmVsYSE=".
  const std::vector<uint8_t> bytes = {'V', 'e', 'l', 'a', '!'};
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"2.1 base64 ended by a blank line, continuation lines not indented",
       "BEGIN:VCARD\nVERSION:2.1\nFN:P\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n VmVs\nYSE=\n\nEND:VCARD\n"},
      {"3.0 encoding b, folded", "BEGIN:VCARD\nVERSION:3.0\nFN:P\nPHOTO;ENCODING=b;TYPE=JPEG:VmV\n sYSE=\nEND:VCARD\n"},
      {"4.0 data URI", "BEGIN:VCARD\nVERSION:4.0\nFN:P\nPHOTO:data:image/jpeg;base64,VmVsYSE=\nEND:VCARD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<VCard> cards = VCardParser::Parse(c.text, "photo.vcf");
    // Also shows that the photo did not run on into the END:VCARD line, since a card without its
    // end is dropped.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].photo, bytes);
    EXPECT_EQ(cards[0].formattedName, L"P");
  }
  // A linked picture is not fetched; a broken one is left out.
  EXPECT_TRUE(VCardParser::Parse("BEGIN:VCARD\nPHOTO;VALUE=uri:http://example.invalid/p.jpg\nEND:VCARD\n", "x")[0]
                  .photo.empty());
  // With the asterisk passed over, the rest would be the valid "VmVsYSE=". An empty photo
  // therefore shows that one wrong character rejects the whole picture.
  EXPECT_TRUE(VCardParser::Parse("BEGIN:VCARD\nPHOTO;ENCODING=b:Vm*VsYSE=\nEND:VCARD\n", "x")[0].photo.empty());
}

// A BEGIN:VCARD inside an open card drops that card and starts the next, while a bad line within a
// card costs only that line. This is why "Kept" survives with its name but without a phone or a
// photo.
TEST(VCardParserTest, SkipsWhatIsCorruptAndKeepsTheRest) {
  testing::internal::CaptureStderr();
  const std::string text =
      "BEGIN:VCARD\nVERSION:3.0\nFN:Lost One\nTEL:555 0107\n"   // no END: dropped
      "BEGIN:VCARD\nVERSION:3.0\nFN:Kept\nthis line has no colon\nTEL;TYPE=home:\n"
      "N:Kept;Kay\nPHOTO;ENCODING=b:!!!\nEND:VCARD\n"
      "END:VCARD\n"                                             // END without BEGIN
      "BEGIN:VCARD\nFN:Truncated at the end\n";                 // no END at end of file
  const std::vector<VCard> cards = VCardParser::Parse(text, "bad.vcf");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(cards.size(), 1u) << log;
  EXPECT_EQ(cards[0].formattedName, L"Kept");
  EXPECT_EQ(cards[0].firstName, L"Kay");
  // The TEL line with nothing after its colon adds no entry at all, not one with an empty number.
  EXPECT_TRUE(cards[0].phones.empty());
  EXPECT_TRUE(cards[0].photo.empty());
  for (const char* line : {"bad.vcf line 1: card has no END:VCARD", "bad.vcf line 8: no property name",
                           "bad.vcf line 9: empty telephone number", "bad.vcf line 11: photo is not valid base64",
                           "bad.vcf line 13: END:VCARD without BEGIN", "bad.vcf line 14: card has no END:VCARD"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // Bytes that hold no card at all.
  testing::internal::CaptureStderr();
  // The length is given because the text holds zero bytes; without it the string would end at the
  // first of them, after 8 bytes instead of 11.
  EXPECT_TRUE(VCardParser::Parse(std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "image.vcf").empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("image.vcf: no BEGIN:VCARD"), std::string::npos);
}

// A number goes to the first free field of its kind: w1 and w2 fill the two work fields, so w3 is
// left over and takes the free second home field. The fax number comes before h1 and has the home
// bit too, yet the home field gets h1, so fax numbers are kept out.
TEST(VCardContactsStoreTest, PlacesNumbersInTheStoreFieldsByKind) {
  VCard card;
  card.formattedName = L"Fay Field";
  card.firstName = L"Fay";
  card.lastName = L"Field";
  card.phones = {{L"w1", VCard::kWork},
                 {L"fax", VCard::kFax | VCard::kHome},
                 {L"c1", VCard::kCell},
                 {L"w2", VCard::kWork | VCard::kVoice},
                 {L"w3", VCard::kWork},
                 {L"h1", VCard::kHome | VCard::kPreferred},
                 {L"u1", 0},
                 {L"car", VCard::kCar},
                 {L"c2", VCard::kCell},
                 {L"pager", VCard::kPager}};
  card.photo = {1, 2, 3};
  const plat::ContactRecord r = plat::VCardContactsStore::ToContactRecord(card, 7);
  EXPECT_EQ(r.oid, 7u);
  EXPECT_EQ(r.mobileNumber, L"c1");
  EXPECT_EQ(r.homeNumber, L"h1");
  EXPECT_EQ(r.workNumber, L"w1");
  EXPECT_EQ(r.work2Number, L"w2");
  EXPECT_EQ(r.carNumber, L"car");
  // The numbers beyond their fields and the one without a kind, in order.
  EXPECT_EQ(r.home2Number, L"w3");
  EXPECT_EQ(r.picture, card.photo);

  // Without a structured name the formatted name is the first name.
  VCard org;
  // An organisation's card often has FN alone; without this rule its contact would have no first
  // name to show.
  org.formattedName = L"Acme Test Garage";
  EXPECT_EQ(plat::VCardContactsStore::ToContactRecord(org, 8).firstName, L"Acme Test Garage");
}

// "A.VCF" shows that the extension matches in either case, and notes.txt that a valid card under
// another extension is ignored. The files are written out of order, so the result cannot rest on
// the order of their creation.
TEST(VCardContactsStoreTest, LogonReadsTheFolderInNameOrder) {
  testsupport::TempDir dir;
  WriteFile(dir.File("b.vcf"), "BEGIN:VCARD\nFN:Second\nEND:VCARD\nBEGIN:VCARD\nFN:Third\nEND:VCARD\n");
  WriteFile(dir.File("A.VCF"), "BEGIN:VCARD\nFN:First\nEND:VCARD\n");
  // A file without a card is reported on stderr but does not make the logon fail.
  WriteFile(dir.File("c.vcf"), "not a card\n");
  WriteFile(dir.File("notes.txt"), "BEGIN:VCARD\nFN:Ignored\nEND:VCARD\n");
  plat::VCardContactsStore store(dir.Path());
  // Starts at 1 so that the 0 expected below must have been written by Logon.
  uint32_t error = 1;
  testing::internal::CaptureStderr();
  std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(session, nullptr) << log;
  EXPECT_EQ(error, 0u);
  ASSERT_EQ(session->ItemCount(), 3);
  const wchar_t* names[] = {L"First", L"Second", L"Third"};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(session->ItemAt(i)->firstName, names[i - 1]);
    // Ids run on across files: First has kFirstOid, and Second and Third, both from b.vcf, have
    // the next two.
    EXPECT_EQ(session->ItemAt(i)->oid, plat::VCardContactsStore::kFirstOid + static_cast<uint32_t>(i - 1));
    EXPECT_EQ(session->ItemFromOid(session->ItemAt(i)->oid), session->ItemAt(i));
  }
  // Positions count from 1, so 0 and 4 lie just outside the three contacts and give null.
  EXPECT_EQ(session->ItemAt(0), nullptr);
  EXPECT_EQ(session->ItemAt(4), nullptr);
  EXPECT_NE(log.find("c.vcf: no BEGIN:VCARD"), std::string::npos) << log;

  // A missing folder is an empty store; a folder that is a file cannot be opened.
  testing::internal::CaptureStderr();
  plat::VCardContactsStore missing(dir.File("none"));
  ASSERT_NE(missing.Logon(&error), nullptr);
  plat::VCardContactsStore notFolder(dir.File("notes.txt"));
  // A null session tells this failure from the missing folder above, which gives a session.
  EXPECT_EQ(notFolder.Logon(&error), nullptr);
  EXPECT_NE(error, 0u);
  testing::internal::GetCapturedStderr();
}

// Ids found by id whether they run on one by one or not; ids taken twice or
// 0 are left out.
TEST(ContactsSessionTest, ContactsAreFoundByTheirIds) {
  struct Case {
    std::vector<uint32_t> given;
    std::vector<uint32_t> kept;
  };
  // The second case drops the repeated 3 and the 0 but keeps the order given. In the third, an
  // offset from the first id would take 9 for the third contact (9 - 7 = 2), whose id is 10. In
  // the last, the id after 4294967295 wraps round to 0, which must not be found.
  const Case cases[] = {{{7, 8, 9}, {7, 8, 9}},
                        {{9, 3, 5, 3, 0}, {9, 3, 5}},
                        {{7, 8, 10}, {7, 8, 10}},
                        {{4294967295u, 1}, {4294967295u, 1}}};
  for (const Case& c : cases) {
    std::vector<plat::ContactRecord> records;
    for (uint32_t oid : c.given) {
      plat::ContactRecord record;
      record.oid = oid;
      // The name repeats the id, so a lookup that returns the wrong contact shows even if its id
      // is not compared.
      record.firstName = std::to_wstring(oid);
      records.push_back(record);
    }
    plat::ContactsSession session(records);
    ASSERT_EQ(session.ItemCount(), static_cast<int32_t>(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(session.ItemAt(static_cast<int32_t>(i + 1))->oid, c.kept[i]);
      ASSERT_NE(session.FindByOid(c.kept[i]), nullptr) << c.kept[i];
      EXPECT_EQ(session.FindByOid(c.kept[i])->firstName, std::to_wstring(c.kept[i]));
      EXPECT_EQ(session.ItemFromOid(c.kept[i]).get(), session.FindByOid(c.kept[i]));
    }
    // Ids that were not given: the neighbours, gaps and ends of the lists above, among them 0 and
    // the two highest values. Those a case does hold are passed over below.
    std::vector<uint32_t> others = {4294967294u, 4294967295u};
    for (uint32_t oid = 0; oid <= 12; ++oid) others.push_back(oid);
    for (uint32_t other : others) {
      if (std::find(c.kept.begin(), c.kept.end(), other) != c.kept.end()) continue;
      EXPECT_EQ(session.FindByOid(other), nullptr) << other;
      EXPECT_EQ(session.ItemFromOid(other), nullptr) << other;
    }
  }
}

// An address book exported with a photo per contact: larger than 16 MiB,
// every contact is read with its photo.
TEST(VCardContactsStoreTest, ALargeExportWithAPhotoPerContactIsReadWhole) {
  testsupport::TempDir dir;
  constexpr int kContacts = 150;
  // About 112 KiB of photo a contact, base64 in 76-character lines.
  std::string photo;
  // The digits shift by one place every 64 characters, so the lines are not all alike. 150000 is a
  // multiple of 4, so the base64 needs no padding.
  for (int i = 0; i < 150000; ++i) photo += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + i / 64) % 64];
  std::string folded;
  // The text starts with a line break, so the PHOTO line ends at its colon and the whole value
  // comes on folded lines.
  for (size_t i = 0; i < photo.size(); i += 76) folded += "\r\n " + photo.substr(i, 76);
  std::string text;
  for (int i = 0; i < kContacts; ++i) {
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;Number " + std::to_string(i) + ";;;\r\nFN:Number " +
            std::to_string(i) + " Person\r\nTEL;TYPE=CELL:555 " + std::to_string(1000 + i) +
            "\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + folded + "\r\nEND:VCARD\r\n";
  }
  // Guards the purpose of the test: with fewer contacts or smaller photos it would pass without
  // reaching the size it is about.
  ASSERT_GT(text.size(), size_t{16} << 20);
  WriteFile(dir.File("export.vcf"), text);
  plat::VCardContactsStore store(dir.Path());
  uint32_t error = 1;
  std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->ItemCount(), kContacts);
  for (int i = 1; i <= kContacts; ++i) {
    // Four digits hold three bytes: 150000 / 4 * 3 = 112500.
    EXPECT_EQ(session->ItemAt(i)->picture.size(), 112500u) << i;
  }
  EXPECT_EQ(session->ItemAt(kContacts)->firstName, L"Number 149");
  EXPECT_EQ(session->ItemAt(kContacts)->mobileNumber, L"555 1149");

  // Past a memory budget for photos, the contacts are kept without theirs.
  size_t budget = 3 * 112500 - 1;
  testing::internal::CaptureStderr();
  // The budget is one byte short of three photos. After two, 337499 - 225000 = 112499 bytes are
  // left and the third needs 112500, so cards[1] has its photo and cards[2] does not.
  const std::vector<VCard> cards = VCardParser::Parse(text, "export.vcf", &budget);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(cards.size(), static_cast<size_t>(kContacts));
  EXPECT_FALSE(cards[1].photo.empty());
  EXPECT_TRUE(cards[2].photo.empty());
  EXPECT_TRUE(cards[kContacts - 1].photo.empty());
  EXPECT_EQ(cards[kContacts - 1].formattedName, L"Number 149 Person");
  EXPECT_NE(log.find("memory budget is used up"), std::string::npos) << log;
  // Searches again from just behind the first hit, so one message has to do for all the photos
  // left out.
  EXPECT_EQ(log.find("memory budget", log.find("memory budget") + 1), std::string::npos) << "logged once";
}

// A photo straight from a current phone's camera: 5.1 MB, about 6.8 MB of
// base64. Before, its line was dropped as longer than 4 MB and the contact
// shown without it. A photo larger than the image decoder takes is still
// left out, and the card kept.
TEST(VCardContactsStoreTest, ACameraPhotoOfACurrentPhoneIsKept) {
  testsupport::TempDir dir;
  // The size is a multiple of 3, so the encoding loop can read photo[i + 2] without running past
  // the end and the base64 needs no padding.
  std::vector<uint8_t> photo(5100 * 1000);
  // Varying bytes, so that a piece lost, repeated or moved in reading makes the final comparison
  // fail.
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (size_t i = 0; i < photo.size(); i += 3) {
    // Three bytes become one 24-bit word, from which the loop below takes four groups of 6 bits,
    // the highest first. The bytes 'V', 'e', 'l' give 21, 38, 21 and 44, which are the digits
    // "VmVs".
    const uint32_t word = uint32_t{photo[i]} << 16 | uint32_t{photo[i + 1]} << 8 | photo[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) base64 += kDigits[(word >> shift) & 63];
  }
  // The photo must be longer than the limit for ordinary lines, or the test would not show that
  // photo lines may exceed it.
  ASSERT_GT(base64.size(), VCardParser::kMaxLineLength);
  struct Case {
    const char* what;
    std::string value;  // the PHOTO line's value, after its colon
  };
  std::string folded;
  // Unfolding removes one of the two blanks; the other stays inside the base64 and has to be
  // passed over there.
  for (size_t i = 0; i < base64.size(); i += 74) folded += "\r\n  " + base64.substr(i, 74);
  const Case cases[] = {
      {"one line", base64},
      {"folded with two blanks", folded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases write to the same name, so the second replaces the first and the folder holds one
    // card each time.
    WriteFile(dir.File("camera.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cam Era\r\nTEL;TYPE=CELL:555 0100\r\n"
                                      "PHOTO;ENCODING=b;TYPE=JPEG:" + c.value + "\r\nEND:VCARD\r\n");
    plat::VCardContactsStore store(dir.Path());
    uint32_t error = 1;
    const std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->ItemCount(), 1);
    EXPECT_EQ(session->ItemAt(1)->firstName, L"Cam Era");
    EXPECT_TRUE(session->ItemAt(1)->picture == photo);
  }

  // Past what the decoder takes: the card without its photo, and why.
  const std::string over = "BEGIN:VCARD\nFN:Too Big\nPHOTO;ENCODING=b:" +
                           std::string((VCardParser::kMaxPhotoSize + 3) / 3 * 4, 'A') + "\nEND:VCARD\n";
  testing::internal::CaptureStderr();
  const std::vector<VCard> cards = VCardParser::Parse(over, "big.vcf");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].formattedName, L"Too Big");
  EXPECT_TRUE(cards[0].photo.empty());
  EXPECT_NE(log.find("big.vcf line 3: photo larger than"), std::string::npos) << log;
}

TEST(VCardContactsStoreTest, DefaultFolderIsContactsUnderTheDeviceRoot) {
  testsupport::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("contacts").c_str(), 0755), 0);
  WriteFile(dir.File("contacts/one.vcf"), "BEGIN:VCARD\nFN:Root Person\nEND:VCARD\n");
  const std::wstring oldRoot = plat::Environment::DeviceRoot();
  // Set before the store is made, since a store without a folder argument depends on the device
  // root.
  plat::Environment::SetDeviceRoot(std::wstring(dir.Path().begin(), dir.Path().end()));
  plat::VCardContactsStore store;
  uint32_t error = 0;
  std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
  // Put back before the assertions: a failed ASSERT leaves the test at once, and later tests would
  // then run with the root in a temporary folder.
  plat::Environment::SetDeviceRoot(oldRoot);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->ItemCount(), 1);
  EXPECT_EQ(session->ItemAt(1)->displayName, L"Root Person");
}

// Numbers are compared without their blanks, brackets and hyphens, so "+1 (555) 010-8" is found as
// "+15550108". The name comes from the first name for Gus and from the display name for Hal, who
// has no other.
TEST(VCardContactsStoreTest, FindsTheNameOfANumberWrittenAnotherWay) {
  std::vector<plat::ContactRecord> records(2);
  records[0].oid = 1;
  records[0].firstName = L"Gus";
  records[0].workNumber = L"+1 (555) 010-8";
  records[1].oid = 2;
  records[1].displayName = L"Hal Display";
  records[1].homeNumber = L"555 0109";
  plat::ContactsSession session(records);
  EXPECT_EQ(session.NameForNumber(L"+15550108"), L"Gus");
  EXPECT_EQ(session.NameForNumber(L"555-0109"), L"Hal Display");
  // The digits are the end of Gus's number, so this also shows that a matching tail is not enough.
  EXPECT_EQ(session.NameForNumber(L"5550108"), L"");  // the plus sign counts
  // Both contacts have empty number fields, and an empty number must not match them.
  EXPECT_EQ(session.NameForNumber(L""), L"");
}
