// The program's start to its first page on screen, against a bare WebKitGTK window showing the
// same page: both are started as processes on one private Xvfb, and each time runs from the start
// of the process until the page's colour shows at the middle of the screen. The runs alternate;
// the medians and their ratio are printed (target: at most 1.3), with the summed proportional set
// size (PSS) of each program's processes (the program and its web processes) once the page shows.
#include "bench/ProcessTree.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


using namespace std::chrono_literals;
namespace fs = std::filesystem;
using melno::test::Process;

namespace {

constexpr std::uint32_t kPageColour = 0x14A05A;

// This program's folder, where the build puts every program.
fs::path BinaryDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Run {
    double seconds = -1;
    long pssKiB = 0;
};

// Starts the program, waits for the page's colour in the middle of the screen, measures, kills it.
Run Measure(const std::vector<std::string>& argv, const Process::Environment& environment, melno::test::XScreen& screen)
{
    const auto start = std::chrono::steady_clock::now();
    Process program(argv, environment);
    Run run;
    if (screen.WaitForPixel(640, 512, kPageColour, 60s)) {
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.pssKiB = melno::bench::TreePssKiB(program.Pid());
    }
    program.Kill();
    // The screen goes back to black before the next run.
    screen.WaitForPixel(640, 512, 0x000000, 20s);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    melno::test::Xvfb xvfb;
    melno::test::HttpRecorder web;
    web.SetResponse("/ds/ds/index/index.do", 200, ReadFile(fs::path(MELNO_SOURCE_DIR) / "tests/hall/pages/index.html"),
                    "text/html; charset=utf-8");
    const std::string host = "127.0.0.1:" + std::to_string(web.Port());
    melno::test::XScreen screen(xvfb.Display());
    const fs::path bin = BinaryDir();

    std::vector<double> program, bare;
    long programPss = 0, barePss = 0;
    for (int i = 0; i < runs; ++i) {
        melno::test::TempDir home("melno-bench");
        fs::create_directory_symlink(bin / "Skin", fs::path(home.Path()) / "Skin");
        const Run hall = Measure({(bin / "melno").string()},
                                 {{"DISPLAY", xvfb.Display()},
                                  {"MELNO_HOME", home.Path()},
                                  {"MELNO_WEB_HOST", host},
                                  {"MELNO_SSO_HOST", host},
                                  {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
                                 screen);
        const Run reference = Measure({(bin / "hall_bare_webview").string(), "http://" + host + "/ds/ds/index/index.do"},
                                      {{"DISPLAY", xvfb.Display()}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, screen);
        if (hall.seconds < 0 || reference.seconds < 0) {
            std::fprintf(stderr, "run %d: a page did not show\n", i + 1);
            return 1;
        }
        program.push_back(hall.seconds);
        bare.push_back(reference.seconds);
        programPss = std::max(programPss, hall.pssKiB);
        barePss = std::max(barePss, reference.pssKiB);
        std::printf("run %d: melno %.3f s, bare WebKitGTK %.3f s\n", i + 1, hall.seconds, reference.seconds);
    }
    const double ratio = Median(program) / Median(bare);
    std::printf("start to first page (median of %d): melno %.3f s, bare WebKitGTK window %.3f s, ratio %.2f "
                "(target at most 1.3)\n",
                runs, Median(program), Median(bare), ratio);
    std::printf("summed PSS of all processes at the first page: melno %ld KiB, bare WebKitGTK window %ld KiB\n",
                programPss, barePss);
    return 0;
}
