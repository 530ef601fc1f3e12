/*
 * Pins down how two IStream implementations behave at their edges, one reading a memory buffer and
 * the other a file. The data comes from Pattern, whose bytes equal their offsets, so a wrong
 * position shows up as a wrong byte. Streams come from MxpStreamFactory or, where a test calls
 * SetBuffer, Open or Close, from the concrete class. The two disagree on some points: the memory
 * stream counts back from the end with a positive offset and refuses to go past it, while the file
 * stream takes a negative offset and accepts such positions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Media/MxpFileStream.h"
#include "Source/Media/MxpMemoryStream.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Runtime/MxpMemory.h"
#include "support/TestSupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The uint8_t counter wraps after 255, so a byte equals its offset only for sizes up to 256; the
// sizes used here are 100 and 16.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Moves by zero from the current position and so reads it without changing it. The start value of
// all ones cannot pass for a real position if Seek does not write one.
uint64_t Position(IStream* stream) {
  uint64_t position = ~0ull;
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
  return position;
}

}  // namespace

TEST(MemoryStream, SeeksWithinTheBufferAndRefusesTargetsOutsideIt) {
  const std::vector<uint8_t> data = Pattern(100);
  IStream* stream = nullptr;
  ASSERT_EQ(MxpStreamFactory::CreateMemoryStream(data.data(), 100, &stream, false), S_OK);
  // The rows run in order on one stream, so each starts where the row before it left the position.
  // From 90, moving by -5 gives 85; from there -86 would give -1 and is refused, leaving 85. Cut
  // to 32 bits, (1 << 32) + 5 would become 5 and look valid. The move to 40 precedes the unknown
  // origin so that the rewind to 0 can be seen.
  struct Case {
    int64_t offset;
    uint32_t origin;
    HRESULT result;
    uint64_t positionAfter;
  } cases[] = {
      {99, STREAM_SEEK_SET, S_OK, 99},
      {100, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 99},  // the end itself is refused
      {10, STREAM_SEEK_END, S_OK, 90},                    // counted back from the end
      {-5, STREAM_SEEK_CUR, S_OK, 85},
      {-86, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 85},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 85},
      {0, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 85},
      {(1ll << 32) + 5, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 85},  // no 32-bit wrap
      {-(1ll << 32) + 3, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 85},
      {0, STREAM_SEEK_SET, S_OK, 0},
      {40, STREAM_SEEK_SET, S_OK, 40},
      {3, 7, STG_E_INVALIDFUNCTION, 0},  // unknown origin rewinds
  };
  for (const auto& c : cases) {
    uint64_t reported = 12345;
    EXPECT_EQ(stream->Seek(c.offset, c.origin, &reported), c.result) << c.offset << " from " << c.origin;
    if (c.result == S_OK) {
      EXPECT_EQ(reported, c.positionAfter);
    }
    EXPECT_EQ(Position(stream), c.positionAfter) << c.offset << " from " << c.origin;
  }
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, 0), E_NOTIMPL);
  EXPECT_EQ(stream->Write(data.data(), 1, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(MemoryStream, ReadsStopAtTheEnd) {
  const std::vector<uint8_t> data = Pattern(100);
  IStream* stream = nullptr;
  ASSERT_EQ(MxpStreamFactory::CreateMemoryStream(data.data(), 100, &stream, false), S_OK);
  uint8_t out[64] = {};
  uint32_t read = 999;
  EXPECT_EQ(stream->Read(out, 0, &read), S_OK);  // zero-length read
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(out, 4, &read), S_OK);  // starts at 0
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 3);
  ASSERT_EQ(stream->Seek(90, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Read(out, 50, &read), S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(data.begin() + 90, data.end()));
  // The short read has moved the position to 100, a place Seek itself refuses. Reading there is
  // still a success with a count of 0, so callers must look at the count to find the end.
  EXPECT_EQ(stream->Read(out, 50, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(nullptr, 1, &read), E_INVALIDARG);
  EXPECT_EQ(stream->Read(out, 1, nullptr), S_OK);
  stream->Release();
}

TEST(MemoryStream, ABufferItDoesNotOwnStaysTheCallers) {
  std::vector<uint8_t> data = Pattern(16);
  const std::vector<uint8_t> copy = data;
  IStream* stream = nullptr;
  ASSERT_EQ(MxpStreamFactory::CreateMemoryStream(data.data(), 16, &stream, false), S_OK);
  void* asSequential = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &asSequential), S_OK);
  EXPECT_EQ(asSequential, static_cast<void*>(stream));
  // Starts non-null so that the clearing of the output on E_NOINTERFACE is visible. A refused
  // interface adds no reference, as the two counts below show.
  void* other = &data;
  const IID unknownIid = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(stream->QueryInterface(unknownIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(stream->Release(), 1u);  // the reference QueryInterface added
  EXPECT_EQ(stream->Release(), 0u);
  // Still the caller's memory, untouched (ASan reports a free of it).
  data[0] = 42;
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1, data.end()), std::vector<uint8_t>(copy.begin() + 1, copy.end()));
}

TEST(MemoryStream, AnOwnedBufferIsFreedWithTheLastRelease) {
  CaptureStdout();
  ASSERT_EQ(MxpMemoryInit(), 0u);
  // The last argument of CreateMemoryStream hands over ownership, and memory from mxp_malloc lets
  // the block count show when it is freed. The count stays 1 after the first Release, which drops
  // only the extra reference, and falls to 0 with the second.
  auto* buffer = static_cast<uint8_t*>(mxp_malloc(32));
  ASSERT_EQ(MxpMemoryHeapBlocks(), 1u);
  IStream* stream = nullptr;
  ASSERT_EQ(MxpStreamFactory::CreateMemoryStream(buffer, 32, &stream, true), S_OK);
  stream->AddRef();
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(MxpMemoryHeapBlocks(), 1u);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(MxpMemoryHeapBlocks(), 0u);
  MxpMemoryShutdown();
  const std::string out = GetCapturedStdout();
  if (HasFailure()) std::printf("%s", out.c_str());
}

TEST(MemoryStream, ANewBufferRestartsAtItsBeginning) {
  const std::vector<uint8_t> big = Pattern(100);
  const std::vector<uint8_t> small = {7, 8};
  auto* stream = new MxpMemoryStream();
  EXPECT_EQ(stream->SetBuffer(nullptr, 4, true), E_FAIL);
  uint8_t out[8];
  uint32_t read = 5;
  EXPECT_EQ(stream->Read(out, 1, &read), E_FAIL);  // no buffer yet
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(stream->SetBuffer(big.data(), 100, false), S_OK);
  // Position 80 lies far beyond the two bytes of the next buffer; if SetBuffer kept it, the
  // following read could not return 7 and 8.
  ASSERT_EQ(stream->Seek(80, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->SetBuffer(small.data(), 2, false), S_OK);
  EXPECT_EQ(stream->Read(out, 8, &read), S_OK);
  ASSERT_EQ(read, 2u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  stream->Release();
}

TEST(MemoryStream, FactoryRejectsMissingArguments) {
  const uint8_t byte = 1;
  // A marker address that is never dereferenced; it shows whether the factory wrote to the output.
  // The file factory differs and sets the output to null on failure.
  IStream* stream = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(MxpStreamFactory::CreateMemoryStream(&byte, 1, nullptr, false), E_INVALIDARG);
  EXPECT_EQ(MxpStreamFactory::CreateMemoryStream(nullptr, 1, &stream, false), E_FAIL);
  EXPECT_EQ(stream, reinterpret_cast<IStream*>(0x1));  // written only on success
}

class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    data = Pattern(100);
    path = dir.File("Image.bin");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    ASSERT_EQ(std::fclose(file), 0);
  }

  testsupport::TempDir dir;
  std::string path;
  std::vector<uint8_t> data;
};

TEST_F(FileStreamTest, ReadsSeeksAndReportsItsSizeAtTheEdges) {
  // A device path: backslashes and another case than the file's name.
  std::string device = dir.Path() + "\\image.BIN";
  IStream* stream = nullptr;
  ASSERT_EQ(MxpStreamFactory::CreateFileStream(plat::Utf8ToWide(device), 0, &stream), S_OK);
  ASSERT_NE(stream, nullptr);

  uint8_t out[64] = {};
  uint32_t read = 999;
  EXPECT_EQ(stream->Read(out, 0, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(out, 40, &read), S_OK);
  EXPECT_EQ(read, 40u);
  EXPECT_EQ(out[39], 39);
  STATSTG stat;
  // Fills the structure with junk first, so that the values checked below, the null name included,
  // must have been written by Stat.
  std::memset(&stat, 0xAB, sizeof(stat));
  EXPECT_EQ(stream->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.cbSize, 100u);
  EXPECT_EQ(stat.reserved, 40u);  // the current position
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stream->Stat(nullptr, 0), E_INVALIDARG);

  uint64_t position = 0;
  // The file stream adds the offset to the size, 100 - 10 = 90, where the memory stream would be
  // given +10 for the same place.
  EXPECT_EQ(stream->Seek(-10, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 90u);
  EXPECT_EQ(stream->Read(out, 50, &read), S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(data.begin() + 90, data.end()));
  EXPECT_EQ(stream->Read(out, 50, &read), S_OK);  // at the end
  EXPECT_EQ(read, 0u);

  EXPECT_EQ(stream->Seek(150, STREAM_SEEK_SET, &position), S_OK);  // past the end
  EXPECT_EQ(position, 150u);
  EXPECT_EQ(stream->Read(out, 8, &read), S_OK);
  EXPECT_EQ(read, 0u);
  // Failed seeks leave the position alone: 150 - 151 would be -1, and origin 9 is unknown, yet the
  // position stays 150. The memory stream instead rewinds to 0 on an unknown origin.
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), E_FAIL);  // before the start
  EXPECT_EQ(stream->Seek(-151, STREAM_SEEK_CUR, &position), E_FAIL);
  EXPECT_EQ(stream->Seek(0, 9, &position), E_FAIL);
  EXPECT_EQ(Position(stream), 150u);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Read(nullptr, 4, &read), E_INVALIDARG);
  EXPECT_EQ(stream->Read(out, 1, nullptr), S_OK);
  EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(FileStreamTest, MissingFilesAndFoldersGiveNoStream) {
  CaptureStdout();
  // The output starts as a marker so that the null expected after each failure proves a write. A
  // folder exists but must fail like a missing file.
  for (const std::string& bad : {dir.File("missing.png"), dir.Path()}) {
    IStream* stream = reinterpret_cast<IStream*>(0x1);
    EXPECT_EQ(MxpStreamFactory::CreateFileStream(plat::Utf8ToWide(bad), 0, &stream), E_FAIL) << bad;
    EXPECT_EQ(stream, nullptr) << bad;
  }
  EXPECT_EQ(MxpStreamFactory::CreateFileStream(plat::Utf8ToWide(path), 0, nullptr), E_INVALIDARG);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("from CreateFile() for file " + dir.File("missing.png")), std::string::npos);
  if (HasFailure()) std::printf("%s", out.c_str());
}

TEST_F(FileStreamTest, AClosedStreamReadsNothingAndCannotSeek) {
  auto* stream = new MxpFileStream();
  ASSERT_EQ(stream->Open(plat::Utf8ToWide(path)), S_OK);
  CaptureStdout();
  EXPECT_EQ(stream->Open(plat::Utf8ToWide(path)), E_FAIL);  // already open
  EXPECT_EQ(stream->Close(), S_OK);
  uint8_t bytes[4];
  uint32_t read = 9;
  // After Close a read looks like the end of the file, S_OK with a count of 0, and only Seek
  // reports an error.
  EXPECT_EQ(stream->Read(bytes, 4, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), E_FAIL);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Tried to open an already opened stream"), std::string::npos);
  EXPECT_NE(out.find("Stream is not open!"), std::string::npos);
  if (HasFailure()) std::printf("%s", out.c_str());
  stream->Release();
}
