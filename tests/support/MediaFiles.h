// Media files made by the tools scripts/install-deps installs (sox, lame,
// ffmpeg), as a user's encoder would make them.
#pragma once

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// Each returns an empty string when the file was made, else why not (with
// the tool's output).
inline std::string MakeWithTool(const std::string& command) {
  std::string output;
  return testsupport::RunCommand(command + " 2>&1", &output) == 0 ? std::string() : command + ": " + output;
}

// A plucked chord of that length as 44.1 kHz stereo WAVE (sox).
inline std::string MakeSoxWave(const std::string& path, double seconds) {
  return MakeWithTool("sox -q -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                      " pluck C4 pluck E4 pluck G4 fade 0.02 " + std::to_string(seconds) + " 0.1");
}

// The same chord encoded from a WAVE made by sox: ".mp3" by lame, ".m4a"
// (AAC) and ".wma" (WMA 2) by ffmpeg, each tagged with the title and the
// artist; ".aac" (ADTS, by ffmpeg) has no tags; ".wav" is the WAVE itself.
inline std::string MakeTaggedTrack(const std::string& path, double seconds, const std::string& title,
                                   const std::string& artist) {
  const std::string wave = path + ".src.wav";
  std::string why = MakeSoxWave(wave, seconds);
  if (!why.empty()) return why;
  const std::string extension = path.substr(path.rfind('.'));
  const std::string tags = " -metadata title='" + title + "' -metadata artist='" + artist + "' ";
  if (extension == ".mp3") {
    why = MakeWithTool("lame --quiet -b 96 --tt '" + title + "' --ta '" + artist + "' '" + wave + "' '" + path + "'");
  } else if (extension == ".m4a") {
    why = MakeWithTool("ffmpeg -v error -y -i '" + wave + "' -c:a aac -b:a 96k" + tags + "'" + path + "'");
  } else if (extension == ".wma") {
    why = MakeWithTool("ffmpeg -v error -y -i '" + wave + "' -c:a wmav2 -b:a 96k" + tags + "'" + path + "'");
  } else if (extension == ".aac") {
    why = MakeWithTool("ffmpeg -v error -y -i '" + wave + "' -c:a aac -b:a 96k -f adts '" + path + "'");
  } else {
    why = MakeWithTool("cp '" + wave + "' '" + path + "'");
  }
  std::remove(wave.c_str());
  return why;
}

// A video of the test pattern (moving colour bars) with a tone, by ffmpeg:
// MPEG-4 video and AAC sound in an MP4 file.
inline std::string MakeVideo(const std::string& path, double seconds, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return MakeWithTool("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                      ":rate=15 -f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                      " -c:v mpeg4 -q:v 4 -c:a aac -pix_fmt yuv420p '" + path + "'");
}

}  // namespace testsupport
