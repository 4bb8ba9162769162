// Uploads a 200 MiB file to an in-process loopback server three ways, interleaved over a few rounds,
// and prints the median time of each and two ratios (curl's time / ours; 1.0 means as fast as curl):
//   - ours with the progress writes of a real task (its list entry after every 1 MiB piece, its
//     UPLOADING row when the percent changed and at most every 500 ms),
//   - ours with those writes stubbed,
//   - curl -F with the same file and fields (the reference).
// Each time runs from the start of the request to the reply; no queue wait. curl's transfer time is
// the one curl reports itself (time_total), so starting its process is not counted against it; the
// fork and exec are printed apart.
//
//   build/bin/web_upload_bench [size in MiB, default 200] [rounds, default 3]
#include "services/http/ApiHost.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/UploadTransfer.h"
#include "services/upload/testing/UploadHome.h"
#include "tests/web/LoopbackServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using melno::test::LoopbackServer;
using melno::test::ReceivedRequest;
using melno::test::Reply;

namespace {

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string MakeFile(std::size_t mebibytes)
{
    const std::string path = (upload_testing::Home() / "bench.flv").string();
    std::ofstream out(path, std::ios::binary);
    std::string block(1048576, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t i = 0; i < mebibytes; ++i)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return path;
}

double TimeOurs(const ApiEndpoint& endpoint, const std::string& path, std::uint64_t size, const upload::PieceProgress& progress)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const upload::MultipartFields fields{"LS", 1, "bench", path};
    const auto start = Clock::now();
    const auto result = upload::PostMultipart(endpoint, upload::kUploadPath, fields, fd, size, progress, nullptr);
    const double seconds = Seconds(start);
    ::close(fd);
    if (result.outcome != upload::TransferOutcome::Answered || result.body != "Y")
        std::fprintf(stderr, "our upload failed (%d)\n", static_cast<int>(result.outcome));
    return seconds;
}

struct CurlTime {
    double transfer = 0; // curl's own time_total: connection, request and reply
    double process = 0;  // fork, exec and exit around it
};

CurlTime TimeCurl(int port, const std::string& path)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + upload::kUploadPath;
    std::vector<std::string> arguments = {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--http1.0",
                                          "-F", "fileData=@" + path + ";type=application/octet-stream",
                                          "-F", "category=LS", "-F", "relativeId=1", "-F", "uuid=bench",
                                          "-F", "clientFilename=" + path, url};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp("curl", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string reported;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double wall = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reported.empty()) {
        std::fprintf(stderr, "curl failed (%d)\n", status);
        return {wall, 0};
    }
    const double transfer = std::stod(reported);
    return {transfer, wall - transfer};
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 200;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::string path = MakeFile(mebibytes);
    const std::uint64_t size = static_cast<std::uint64_t>(mebibytes) * 1048576;

    LoopbackServer server([](const ReceivedRequest&) { return Reply{200, {}, "Y"}; }, LoopbackServer::Bodies::Count);
    const ApiEndpoint endpoint{"127.0.0.1", server.Port()};

    // The per-piece writes of a real task: its list entry and its UPLOADING row.
    CCVCUPLOAD manager;
    UploadJob job;
    job.task.TYPE = "LS";
    job.task.RELATEID = 1;
    job.task.UUID = "bench";
    job.task.CLIENTPATH = path;
    job.userId = 1;
    std::filesystem::create_directories(upload_testing::Home() / "DB");
    job.database = std::make_shared<CUSERDB>();
    job.database->OpenFile((upload_testing::Home() / "DB" / "1upload.db").string());
    job.database->InsertUploading(job.task);
    FileProgress* current = nullptr; // the progress of the running "with writes" upload
    const upload::PieceProgress writes = [&](std::uint64_t sent, std::uint64_t total) { current->OnPiece(sent, total); };
    const auto timeWithWrites = [&] {
        FileProgress progress(manager, job);
        current = &progress;
        const auto start = Clock::now();
        TimeOurs(endpoint, path, size, writes);
        progress.Flush();
        return Seconds(start);
    };

    TimeCurl(server.Port(), path); // warm the page cache and the connection path
    std::vector<double> withWrites, stubbed, curl, curlProcess;
    for (int round = 0; round < rounds; ++round) {
        const CurlTime reference = TimeCurl(server.Port(), path);
        curl.push_back(reference.transfer);
        curlProcess.push_back(reference.process);
        withWrites.push_back(timeWithWrites());
        stubbed.push_back(TimeOurs(endpoint, path, size, {}));
    }
    const double reference = Median(curl);
    std::printf("upload of %zu MiB to 127.0.0.1, median of %d rounds\n", mebibytes, rounds);
    std::printf("  curl -F (reference, its own time_total) %.3f s   (its fork, exec and exit: %.3f s more)\n",
                reference, Median(curlProcess));
    std::printf("  ours, with progress writes       %.3f s   ratio curl/ours %.2f\n", Median(withWrites),
                reference / Median(withWrites));
    std::printf("  ours, progress writes stubbed    %.3f s   ratio curl/ours %.2f\n", Median(stubbed),
                reference / Median(stubbed));
    return 0;
}
