// A photo from a current phone's camera (VELA_BENCH_PHOTO: a 12-megapixel
// JPEG that vela_bench.py makes with ImageMagick) made into the contact
// page's picture the way the engine makes a texture of a stream: read from
// a memory stream over its bytes, decoded for the texture's wanted size,
// scaled to 106 x 106 in RGB 565. Time per picture, and the memory one
// picture takes at its peak: the resident memory it adds, in a child
// process that gave its free heap back first.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Platform/Gfx/ImagingFactory.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Media/IStream.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Media/MxpStreamReader.h"
#include "bench/BenchSupport.h"

namespace {

constexpr uint32_t kPictureSide = 106;

// The picture of the photo; the decoded image's size in *width x *height.
bool MakePicture(const std::string& photo, uint32_t* width, uint32_t* height) {
  // The contact's picture is a memory stream over its bytes.
  IStream* stream = nullptr;
  if (FAILED(MxpStreamFactory::CreateMemoryStream(photo.data(), static_cast<uint32_t>(photo.size()), &stream,
                                                  false))) {
    return false;
  }
  plat::ImagingFactory imaging;
  std::unique_ptr<plat::Image> image;
  const plat::DecodeOptions options = MxpUIEngine::TextureDecodeOptions(kPictureSide, kPictureSide, 0);
  HRESULT hr;
  {
    MxpStreamReader reader(stream);
    hr = imaging.CreateImageFromStream(&reader, &image, options);
  }
  stream->Release();
  if (FAILED(hr)) return false;
  plat::ImageInfo info;
  image->GetImageInfo(&info);
  *width = info.width;
  *height = info.height;
  std::unique_ptr<plat::Bitmap> bitmap;
  return SUCCEEDED(
      imaging.CreateBitmapFromImage(*image, kPictureSide, kPictureSide, plat::PixelFormat::Rgb565, &bitmap));
}

// A "Vm...:" line of /proc/self/status in kB; -1 when absent.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

// The resident memory one picture adds at its peak, in kB, measured in a
// child: the free heap goes back to the system, the peak mark is reset to
// what is resident (clear_refs 5), then the picture is made. -1 on failure.
long PeakKb(const std::string& photo) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipeEnds[0]);
    malloc_trim(0);
    long result = -1;
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear != nullptr && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
      const long before = StatusKb("VmRSS");
      uint32_t width = 0, height = 0;
      if (MakePicture(photo, &width, &height)) result = StatusKb("VmHWM") - before;
    }
    const ssize_t written = write(pipeEnds[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(pipeEnds[1]);
  long result = -1;
  if (read(pipeEnds[0], &result, sizeof result) != sizeof result) result = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : -1;
}

void PhotoPicture(benchmark::State& state) {
  const char* path = std::getenv("VELA_BENCH_PHOTO");
  if (path == nullptr) {
    state.SkipWithError("VELA_BENCH_PHOTO names no photo");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long peak = PeakKb(photo);
  if (peak < 0) {
    state.SkipWithError("the peak memory was not measured");
    return;
  }
  uint32_t width = 0, height = 0;
  bool made = true;
  for (auto _ : state) made = made && MakePicture(photo, &width, &height);
  if (!made) state.SkipWithError("the photo was not made into a picture");
  state.counters["photo_bytes"] = static_cast<double>(photo.size());
  state.counters["decoded_width"] = width;
  state.counters["decoded_height"] = height;
  state.counters["peak_mb"] = static_cast<double>(peak) / 1024.0;
}

void Register() {
  auto* picture = benchmark::RegisterBenchmark("Photo/ContactPicture", PhotoPicture);
  picture->Unit(benchmark::kMillisecond);
  if (bench::Smoke()) picture->Iterations(1);
}
const bool g_registered = (Register(), true);

}  // namespace
