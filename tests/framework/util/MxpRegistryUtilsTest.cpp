/*
 * Exercises the registry reads and writes of MxpRegistryUtils against the process-wide
 * RegistryStore. The fixture empties the store and captures stdout before each test, so the values
 * and log lines a test sees are its own. Tests write through the utility, then read back through
 * it or straight from the store, checking result codes, sizes and memory that must stay untouched.
 * The last test attaches a file to show that values outlive an emptied store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "Platform/Registry/RegistryStore.h"
#include "Source/Util/MxpRegistryUtils.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr plat::RegistryRoot kLm = plat::RegistryRoot::LocalMachine;
const wchar_t kKey[] = L"\\Software\\Vela\\RegistryUtilsTest\\";

class MxpRegistryUtilsTest : public testing::Test {
 protected:
  // The store is shared by the whole process, so values from an earlier test must go. Detaching
  // comes first so that the clear runs with no file attached.
  void SetUp() override {
    plat::RegistryStore::Get().DetachFile();
    plat::RegistryStore::Get().Clear();
    CaptureStdout();
  }
  // Taking the log also ends the capture, which gtest requires before the next test can start
  // another.
  void TearDown() override {
    const std::string out = TakeLog();
    if (HasFailure()) std::printf("%s", out.c_str());
    plat::RegistryStore::Get().DetachFile();
    plat::RegistryStore::Get().Clear();
  }
  // gtest hands out a capture once, so the first call keeps the text and later calls, including
  // the one in TearDown, return that copy.
  std::string TakeLog() {
    if (!m_captured) {
      m_log = GetCapturedStdout();
      m_captured = true;
    }
    return m_log;
  }
  static plat::RegistryValue Stored(const wchar_t* name) {
    plat::RegistryValue value;
    plat::RegistryStore::Get().QueryValue(kLm, kKey, name, &value);
    return value;
  }

 private:
  bool m_captured = false;
  std::string m_log;
};

}  // namespace

// A value not set yet is no error: the caller learns of it and uses its
// default; nothing is logged.
TEST_F(MxpRegistryUtilsTest, MissingValueFailsQuietlyAndLeavesTheBufferAlone) {
  wchar_t buffer[8] = L"keep";
  uint32_t size = 8;
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"Missing", buffer, &size), E_FAIL);
  EXPECT_STREQ(buffer, L"keep");
  EXPECT_EQ(size, 8u);
  // The store was empty before, so the failed read itself created the key.
  EXPECT_TRUE(plat::RegistryStore::Get().KeyExists(kLm, kKey));
  uint32_t number = 77;
  EXPECT_EQ(MxpRegistryUtils::GetInteger(kKey, L"Missing", &number), E_FAIL);
  EXPECT_EQ(number, 77u);
  uint8_t raw[4] = {1, 2, 3, 4};
  size = sizeof raw;
  EXPECT_EQ(MxpRegistryUtils::QueryRawValue(kKey, L"Missing", raw, &size), E_FAIL);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(MxpRegistryUtilsTest, NullArgumentsReturnZeroAndTouchNothing) {
  uint32_t size = 4;
  wchar_t buffer[4];
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"X", nullptr, &size), 0);
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"X", buffer, nullptr), 0);
  EXPECT_EQ(MxpRegistryUtils::QueryValue(nullptr, L"X", buffer, &size), 0);
  EXPECT_EQ(MxpRegistryUtils::GetInteger(kKey, L"X", nullptr), 0);
  // Unlike a read of a missing value, calls with a null argument create no key.
  EXPECT_FALSE(plat::RegistryStore::Get().KeyExists(kLm, kKey));
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(MxpRegistryUtilsTest, StringsAreWrittenWithTheirTerminator) {
  ASSERT_EQ(MxpRegistryUtils::SetString(kKey, L"Empty", L""), 0);
  EXPECT_EQ(Stored(L"Empty").type, plat::REG_SZ);
  // Characters are stored as two-byte units, low byte first: an empty string is one zero unit, and
  // abc takes (3 + 1) * 2 = 8 bytes.
  EXPECT_EQ(Stored(L"Empty").data, (std::vector<uint8_t>{0, 0}));
  ASSERT_EQ(MxpRegistryUtils::SetString(kKey, L"Abc", L"abc"), 0);
  EXPECT_EQ(Stored(L"Abc").data, (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  ASSERT_EQ(MxpRegistryUtils::SetInteger(kKey, L"Number", 0x11223344u), 0);
  EXPECT_EQ(Stored(L"Number").type, plat::REG_DWORD);
  EXPECT_EQ(Stored(L"Number").data, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

TEST_F(MxpRegistryUtilsTest, StringReadsKeepTheirCapacityAndNeverWrap) {
  ASSERT_EQ(MxpRegistryUtils::SetString(kKey, L"Abc", L"abc"), 0);
  // These six bytes are a, b and c without a stored terminator, so the reader has to supply one.
  ASSERT_EQ(MxpRegistryUtils::SetStringBuffer(kKey, L"NoNul", "a\0b\0c\0", 6), 0);
  ASSERT_EQ(MxpRegistryUtils::SetStringBuffer(kKey, L"Zero", "", 0), 0);
  // Capacity counts characters including the terminator. On success size becomes the text length
  // without it, on failure the capacity needed. For abc, capacity 4 succeeds with size 3, while
  // capacity 3 leaves the cut text ab and reports 4. Capacity 0 has no room even for a terminator,
  // so the buffer stays as it was.
  const struct {
    const wchar_t* name;
    uint32_t capacity;
    HRESULT result;
    const wchar_t* text;  // what the buffer holds; null: untouched
    uint32_t size;
  } cases[] = {
      {L"Abc", 260, 0, L"abc", 3},
      {L"Abc", 4, 0, L"abc", 3},
      {L"Abc", 3, MxpRegistryUtils::kErrorMoreData, L"ab", 4},
      {L"Abc", 1, MxpRegistryUtils::kErrorMoreData, L"", 4},
      {L"Abc", 0, MxpRegistryUtils::kErrorMoreData, nullptr, 4},
      {L"NoNul", 8, 0, L"abc", 3},
      {L"Zero", 1, 0, L"", 0},
      {L"Zero", 0, MxpRegistryUtils::kErrorMoreData, nullptr, 1},
  };
  for (const auto& c : cases) {
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    uint32_t size = c.capacity;
    EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, c.name, buffer, &size), c.result) << c.name << " " << c.capacity;
    EXPECT_EQ(size, c.size) << c.name << " " << c.capacity;
    if (c.text == nullptr) {
      EXPECT_EQ(std::wstring(buffer, 8), std::wstring(8, L'#')) << c.name << " " << c.capacity;
    } else {
      EXPECT_STREQ(buffer, c.text) << c.name << " " << c.capacity;
      // Nothing past the capacity is written.
      if (c.capacity < 8) {
        EXPECT_EQ(buffer[c.capacity], L'#') << c.name << " " << c.capacity;
      }
    }
  }
  EXPECT_NE(TakeLog().find("failed to query regkey \\Software\\Vela\\RegistryUtilsTest\\Abc"), std::string::npos);
}

TEST_F(MxpRegistryUtilsTest, GetIntegerReadsOnlyFourByteNumbers) {
  ASSERT_EQ(MxpRegistryUtils::SetInteger(kKey, L"Number", 0xDEADBEEFu), 0);
  ASSERT_EQ(MxpRegistryUtils::SetString(kKey, L"Text", L"a long text that is not a number"), 0);
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(MxpRegistryUtils::SetValue(plat::REG_BINARY, kKey, L"Binary", eight, 4), 0);
  ASSERT_EQ(MxpRegistryUtils::SetValue(plat::REG_DWORD, kKey, L"LongDword", eight, 8), 0);
  // guard sits right behind value, so an eight-byte copy into value would show up there.
  struct {
    uint32_t value;
    uint32_t guard;
  } out{};
  EXPECT_EQ(MxpRegistryUtils::GetInteger(kKey, L"Number", &out.value), 0);
  EXPECT_EQ(out.value, 0xDEADBEEFu);
  // Type and length must both match: Binary has four bytes but the wrong type, LongDword the right
  // type but eight bytes.
  for (const wchar_t* name : {L"Text", L"Binary", L"LongDword"}) {
    out = {7, 0x5A5A5A5Au};
    EXPECT_EQ(MxpRegistryUtils::GetInteger(kKey, name, &out.value), MxpRegistryUtils::kErrorUnsupportedType) << name;
    EXPECT_EQ(out.value, 7u) << name;
    EXPECT_EQ(out.guard, 0x5A5A5A5Au) << name;
  }
  EXPECT_NE(TakeLog().find("is not a 32-bit number"), std::string::npos);
}

TEST_F(MxpRegistryUtilsTest, OtherTypesAreBytesAndRawReadsKeepTheBytes) {
  const double longitude = 24.9384;
  ASSERT_EQ(MxpRegistryUtils::SetStringBuffer(kKey, L"Longitude", &longitude, sizeof longitude), 0);
  double read = 0;
  uint32_t size = sizeof read;
  // Raw sizes count bytes. The room is exactly that of the double, so an added terminator would
  // not fit.
  EXPECT_EQ(MxpRegistryUtils::QueryRawValue(kKey, L"Longitude", &read, &size), 0);
  EXPECT_EQ(read, longitude);
  EXPECT_EQ(size, sizeof read);

  const uint8_t bytes[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(MxpRegistryUtils::SetValue(plat::REG_BINARY, kKey, L"Blob", bytes, 5), 0);
  uint8_t small[4] = {0, 0, 0, 0};
  size = 4;
  // For binary data the capacity counts bytes, and a value that does not fit is not cut short like
  // a string: the call only reports the 5 bytes needed.
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"Blob", small, &size), MxpRegistryUtils::kErrorMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(small[0], 0);
  uint8_t room[8] = {};
  size = 8;
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"Blob", room, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(room, bytes, 5), 0);
}

TEST_F(MxpRegistryUtilsTest, ValuesSurviveAReloadOfTheRegistryFile) {
  testsupport::TempDir dir;
  const std::string file = dir.File("registry.txt");
  plat::RegistryStore& store = plat::RegistryStore::Get();
  ASSERT_TRUE(store.AttachFile(file));
  ASSERT_EQ(MxpRegistryUtils::SetInteger(kKey, L"Volume", 42), 0);
  ASSERT_EQ(MxpRegistryUtils::SetString(kKey, L"CurrentTrack", L"\\Storage Card\\Musik\\K\u00F6ln.mp3"), 0);
  // Detached before the clear, so that emptying the store does not reach the file; the second
  // attach has to bring the values back.
  store.DetachFile();
  store.Clear();
  ASSERT_TRUE(store.AttachFile(file));

  uint32_t volume = 0;
  // The name was written as Volume, so this also shows that lookup ignores case.
  EXPECT_EQ(MxpRegistryUtils::GetInteger(kKey, L"volume", &volume), 0);
  EXPECT_EQ(volume, 42u);
  wchar_t track[260];
  uint32_t size = 260;
  EXPECT_EQ(MxpRegistryUtils::QueryValue(kKey, L"CurrentTrack", track, &size), 0);
  EXPECT_STREQ(track, L"\\Storage Card\\Musik\\K\u00F6ln.mp3");
  EXPECT_EQ(size, std::wcslen(track));
}
