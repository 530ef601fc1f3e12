// Reading the tags and stream properties of a mixed corpus of media files
// (made by the runner with lame and ffmpeg, in VELA_BENCH_MEDIA): the
// panel's parsers against TagLib reading the same fields of the same files.

#include <benchmark/benchmark.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Source/Media/IMxpParser.h"
#include "Source/Media/MxpMetaData.h"
#include "Source/Media/MxpParserFactory.h"
#include "Source/Media/MxpParserUtils.h"
#include "bench/BenchSupport.h"

namespace fs = std::filesystem;

namespace {

// Takes the regular files directly in the folder, without descending into sub-folders. An unset
// variable or a folder that cannot be opened gives an empty list, which both benchmarks report as
// a missing corpus.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const char* folder = std::getenv("VELA_BENCH_MEDIA");
  if (folder == nullptr) return files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes both benchmarks visit the files in the same
  // order on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// Title, artist, album, year, track, genre and comment, and the length,
// sample rate, bit rate and channels: what the library shows of a track.
void VelaMetadata(benchmark::State& state) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELA_BENCH_MEDIA");
    return;
  }
  // The paths are converted before the loop, so the conversion is not part of the measured time.
  std::vector<std::wstring> paths;
  for (const std::string& f : files) paths.push_back(bench::DevicePath(f));
  int64_t titles = 0;
  int64_t durations = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counters tell how many files of the corpus gave a title or a
    // duration, not a sum that grows with the iterations.
    titles = 0;
    durations = 0;
    for (const std::wstring& path : paths) {
      std::unique_ptr<IMxpParser> parser;
      // A file no parser is created for is passed over, yet it still counts in "files" and in the
      // items processed.
      if (FAILED(MxpParserFactory::CreateParser(&parser, path.c_str(), 0)) || !parser) continue;
      MxpMetaData record;
      if (SUCCEEDED(parser->Parse(&record))) {
        if (record.title != nullptr && record.title[0] != L'\0') ++titles;
        if (record.duration > 0) ++durations;
        benchmark::DoNotOptimize(record.sampleRate);
      }
      // Called whether or not Parse succeeded, so that fields filled in before a failure are
      // released too. The record is new for each file, so no value carries over to the next.
      MxpParserUtils::FreeMetaData(&record);
    }
  }
  // One item is one file: 5 iterations over 40 files make 200 items, and the reported rate is
  // files per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
  state.counters["files"] = static_cast<double>(paths.size());
  state.counters["titles"] = static_cast<double>(titles);
  state.counters["durations"] = static_cast<double>(durations);
}

// The counterpart of VelaMetadata, with the same counter names, so that differing title or
// duration counts show where the two readers disagree about the corpus.
void TagLibMetadata(benchmark::State& state) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELA_BENCH_MEDIA");
    return;
  }
  int64_t titles = 0;
  int64_t durations = 0;
  for (auto _ : state) {
    titles = 0;
    durations = 0;
    for (const std::string& path : files) {
      // The true asks for the audio properties along with the tags; without it audioProperties()
      // below would give null and no duration would be counted.
      TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
      if (file.isNull()) continue;
      if (const TagLib::Tag* tag = file.tag()) {
        if (!tag->title().isEmpty()) ++titles;
        // The values are not used otherwise; DoNotOptimize keeps the compiler from dropping the
        // reads. The title needs none, as it decides a counter.
        benchmark::DoNotOptimize(tag->artist());
        benchmark::DoNotOptimize(tag->album());
        benchmark::DoNotOptimize(tag->year());
        benchmark::DoNotOptimize(tag->track());
        benchmark::DoNotOptimize(tag->genre());
        benchmark::DoNotOptimize(tag->comment());
      }
      if (const TagLib::AudioProperties* properties = file.audioProperties()) {
        // The length is in whole seconds, so a clip shorter than one second has length 0 and is
        // not counted.
        if (properties->lengthInSeconds() > 0) ++durations;
        benchmark::DoNotOptimize(properties->sampleRate());
        benchmark::DoNotOptimize(properties->bitrate());
        benchmark::DoNotOptimize(properties->channels());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["titles"] = static_cast<double>(titles);
  state.counters["durations"] = static_cast<double>(durations);
}

void Register() {
  auto* vela = benchmark::RegisterBenchmark("Metadata/Vela", VelaMetadata);
  auto* taglib = benchmark::RegisterBenchmark("Metadata/TagLib", TagLibMetadata);
  for (auto* b : {vela, taglib}) {
    b->Unit(benchmark::kMillisecond);
    // A smoke run makes a single pass over the corpus; otherwise the library picks the number of
    // iterations.
    if (bench::Smoke()) b->Iterations(1);
  }
}
const bool g_registered = (Register(), true);

}  // namespace
