#pragma once
// Writes one FLV recording: header, onMetaData, the AVC and AAC sequence headers and one tag per
// frame; on close it patches the duration and the file size into the metadata and logs the
// duration. Used by its recorder thread only (Open runs on the owner's thread before that thread
// starts).
#include "Capture/flv/FlvTags.h"

#include <cstdint>
#include <cstdio>
#include <string>

class FlvFileWriter {
public:
    // Longest recording name accepted, in bytes, before ".flv" is appended.
    static constexpr std::size_t kMaxNameLength = 200;

    FlvFileWriter() = default;
    ~FlvFileWriter();
    FlvFileWriter(const FlvFileWriter&) = delete;
    FlvFileWriter& operator=(const FlvFileWriter&) = delete;

    // Creates `dir`/`name`, adding ".flv" unless the name ends in it; an empty name is replaced by
    // the local date and time ("2014-05-06--09-07-03"). The name comes from a page: anything but a
    // plain file name of at most kMaxNameLength bytes is refused. The file is new, mode 0600, and
    // locked (flock LOCK_EX) until Close; whatever had that name before (an earlier recording, a
    // link, which is not followed) is kept under "<name>-<n>.flv", the first free n (logged).
    // 0, or -1 when refused or when the file cannot be created.
    int Open(const std::string& dir, const std::string& name, const flv::StreamDescription& streams);

    // Tags carry the caller's time stamps in milliseconds from the start of the file.
    void WriteAvcHeader(ByteSpan sps, ByteSpan pps);
    // AAC sequence header from the stored AudioSpecificConfig (12 10 when none is known).
    void WriteAacHeader(ByteSpan audioSpecificConfig);
    // 1 when written; 0 with no file, or for video before the first key frame.
    int WriteTag(std::uint8_t type, ByteSpan data, std::uint32_t timestamp, bool keyframe);
    // 0, or -1 when no file is open.
    int Close();

    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    // Name check, exposed for the owner and for tests.
    static bool IsPlainFileName(const std::string& name);

private:
    void WriteMetaDataOnce();
    void Write(const Bytes& bytes);

    std::FILE* m_file = nullptr;
    std::string m_path;
    flv::StreamDescription m_streams;
    std::uint8_t m_streamMask = 0; // flv::kHasVideo / kHasAudio for each kind written
    bool m_metaDataWritten = false;
    bool m_keyFrameSeen = false;
    bool m_writeFailed = false;
    long m_durationOffset = 0;
    long m_fileSizeOffset = 0;
    std::uint32_t m_lastTimestamp = 0;
};
