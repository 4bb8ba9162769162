#include "Capture/flv/FlvFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Capture/CaptureLog.h"
#include "platform/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Highest number tried when an existing recording is moved aside.
constexpr int kMaxAsideNumber = 999;

// A new file at `path`, mode 0600: never an existing file, never through a link.
int CreateNewFile(const std::string& path)
{
    return platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY);
}

// Moves whatever is at `path` (a file, or a link, which is moved as a link) to the first free name
// "<stem>-<n>.flv" beside it, never replacing anything there. True when the name is free again.
bool MoveAside(const std::string& path)
{
    const std::string stem = path.substr(0, path.size() - 4); // the path ends in ".flv"
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        const std::string aside = stem + "-" + std::to_string(number) + ".flv";
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            LOG_WARN(kTagCapture, "recording %s already existed: kept as %s", path.c_str(), aside.c_str());
            return true;
        }
        if (errno == ENOENT)
            return true; // gone meanwhile: the name is free
        if (errno != EEXIST) {
            LOG_WARN(kTagCapture, "cannot keep the existing recording %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    LOG_WARN(kTagCapture, "cannot keep the existing recording %s: no free number", path.c_str());
    return false;
}

} // namespace

FlvFileWriter::~FlvFileWriter()
{
    Close();
}

bool FlvFileWriter::IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

int FlvFileWriter::Open(const std::string& dir, const std::string& name, const flv::StreamDescription& streams)
{
    Close();
    std::string fileName = name;
    if (fileName.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[64];
        std::snprintf(text, sizeof text, "%d-%02d-%02d--%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        fileName = text;
    } else if (!IsPlainFileName(fileName)) {
        LOG_WARN(kTagCapture, "recording name refused: not a plain file name of at most %zu bytes", kMaxNameLength);
        return -1;
    }
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".flv") != 0)
        fileName += ".flv";
    m_path = (std::filesystem::path(dir) / fileName).string();
    // An earlier recording of that name is never cut short: it is moved aside first. A link planted
    // under the name is moved aside as a link, never followed.
    int fd = CreateNewFile(m_path);
    for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 3 && MoveAside(m_path); ++attempt)
        fd = CreateNewFile(m_path);
    m_file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!m_file) {
        LOG_WARN(kTagCapture, "cannot create recording %s", m_path.c_str());
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Held until Close: the upload splitter refuses a recording that is still being written.
    if (::flock(fileno(m_file), LOCK_EX | LOCK_NB) != 0)
        LOG_WARN(kTagCapture, "cannot lock recording %s", m_path.c_str());
    m_streams = streams;
    m_streamMask = 0;
    m_metaDataWritten = false;
    m_keyFrameSeen = false;
    m_writeFailed = false;
    m_durationOffset = m_fileSizeOffset = 0;
    m_lastTimestamp = 0;
    Write(flv::FileHeader(flv::kHasAudio | flv::kHasVideo));
    return 0;
}

void FlvFileWriter::Write(const Bytes& bytes)
{
    if (!m_file || bytes.empty())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() && !m_writeFailed) {
        m_writeFailed = true;
        LOG_WARN(kTagCapture, "recording %s: write failed, the file is truncated", m_path.c_str());
    }
}

void FlvFileWriter::WriteMetaDataOnce()
{
    if (m_metaDataWritten || !m_file)
        return;
    m_metaDataWritten = true;
    const flv::MetaDataBody meta = flv::OnMetaData(m_streams);
    const long tagStart = std::ftell(m_file);
    const long bodyStart = tagStart + long(flv::kTagHeaderSize);
    m_durationOffset = bodyStart + long(meta.durationOffset);
    m_fileSizeOffset = bodyStart + long(meta.fileSizeOffset);
    Write(flv::Tag(flv::kTagScript, 0, meta.body));
}

void FlvFileWriter::WriteAvcHeader(ByteSpan sps, ByteSpan pps)
{
    if (!m_file)
        return;
    const Bytes body = flv::AvcSequenceHeader(sps, pps);
    if (body.empty())
        return;
    WriteMetaDataOnce();
    Write(flv::Tag(flv::kTagVideo, 0, body));
}

void FlvFileWriter::WriteAacHeader(ByteSpan audioSpecificConfig)
{
    if (!m_file)
        return;
    Write(flv::Tag(flv::kTagAudio, 0, flv::AacSequenceHeader(audioSpecificConfig)));
}

int FlvFileWriter::WriteTag(std::uint8_t type, ByteSpan data, std::uint32_t timestamp, bool keyframe)
{
    if (!m_file)
        return 0;
    if (type == flv::kTagVideo) {
        if (!m_keyFrameSeen && !keyframe)
            return 0;
        m_keyFrameSeen = true;
    }
    WriteMetaDataOnce();
    Bytes body;
    if (type == flv::kTagAudio) {
        body = flv::AudioFrameBody(data);
        m_streamMask |= flv::kHasAudio;
    } else if (type == flv::kTagVideo) {
        // No B-frames: presentation and decoding times are equal, composition time 0.
        body = flv::VideoFrameBody(data, keyframe ? flv::FrameKind::Key : flv::FrameKind::Inter, 0);
        m_streamMask |= flv::kHasVideo;
    } else {
        body.assign(data.begin(), data.end());
    }
    Write(flv::Tag(type, timestamp, body));
    if (timestamp > m_lastTimestamp)
        m_lastTimestamp = timestamp;
    return 1;
}

int FlvFileWriter::Close()
{
    if (!m_file)
        return -1;
    if (m_streamMask == flv::kHasVideo || m_streamMask == flv::kHasAudio) {
        std::fseek(m_file, 4, SEEK_SET);
        std::fputc(m_streamMask, m_file);
    }
    std::fseek(m_file, 0, SEEK_END);
    const long fileSize = std::ftell(m_file);
    if (m_metaDataWritten) {
        std::fseek(m_file, m_durationOffset, SEEK_SET);
        Write(flv::AmfNumber(double(m_lastTimestamp) / 1000.0));
        std::fseek(m_file, m_fileSizeOffset, SEEK_SET);
        Write(flv::AmfNumber(double(fileSize)));
    }
    LOG_INFO(kTagCapture, "recording: %u ms of media written", m_lastTimestamp);
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
    return 0;
}
