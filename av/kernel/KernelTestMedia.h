#pragma once
// Test helpers: short lessons made by the ffmpeg program at test time, and bounded waits.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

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

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    static int s_count = 0;
    m_path = std::filesystem::temp_directory_path() /
             ("melno-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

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

// Polls `done` until it holds or `bound` passes; false on the bound.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace melno::testing
