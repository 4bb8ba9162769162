#pragma once
// Test helpers: short lessons made by the ffmpeg program at test time.
#include "runtime/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace melno::testing {

struct LessonOptions {
  double seconds = 3;
  int width = 160;
  int height = 120;
  int frameRate = 25;
  int toneHz = 1000;
  double audioSeconds = 0;  // when set, the tone ends here, before the picture does
  int segmentSeconds = 1;   // HLS segment length
  std::string videoSource;  // a lavfi source in place of the test picture, e.g. "color=c=black"
  std::string videoFilter;  // applied to the picture
};

// The temporary folder and the bounded wait every test shares.
using TempFolder = testsupport::TempDir;
using testsupport::WaitUntil;

// Runs ffmpeg to make `output` (its container from the extension, or HLS for .m3u8) with a test
// picture and a sine tone; key frames every second, so seeks have somewhere to land.
inline bool MakeLesson(const std::filesystem::path& output, const LessonOptions& options = {}) {
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string source = options.videoSource.empty() ? "testsrc" : options.videoSource;
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + source +
                        (source.find('=') == std::string::npos ? "=" : ":") + "size=" + size +
                        ":rate=" + std::to_string(options.frameRate) + " -f lavfi -i sine=frequency=" +
                        std::to_string(options.toneHz) + ":sample_rate=44100 -t " + std::to_string(options.seconds) +
                        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(options.frameRate) +
                        " -c:a aac -ac 2 -b:a 96k";
  if (!options.videoFilter.empty()) command += " -vf '" + options.videoFilter + "'";
  if (options.audioSeconds > 0) command += " -af atrim=end=" + std::to_string(options.audioSeconds);
  if (output.extension() == ".m3u8")
    command += " -f hls -hls_time " + std::to_string(options.segmentSeconds) + " -hls_playlist_type vod -hls_segment_filename '" +
               (output.parent_path() / (output.stem().string() + "%03d.ts")).string() + "'";
  command += " '" + output.string() + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(output);
}

}  // namespace melno::testing
