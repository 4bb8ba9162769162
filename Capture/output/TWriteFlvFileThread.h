#pragma once
// The FLV recorder thread: writes the encoded audio and video it receives to one file. Tags carry
// each buffer's capture time, rebased on the first buffer of the file. At stop it writes what is
// still queued before it closes the file.
#include "Capture/flv/FlvFileWriter.h"
#include "Capture/pipeline/TOutputStreamThread.h"

#include <chrono>
#include <optional>

class TWriteFlvFileThread : public TOutputStreamThread {
public:
    TWriteFlvFileThread() = default;
    ~TWriteFlvFileThread() override;

    // Owner thread, before Start: creates the file for the stream devices set with
    // SetStreamDevices. 0, or -1 when the name is refused or the file cannot be created.
    int Open(const std::string& dir, const std::string& name);

    // Stops the thread; once it has ended, writes what is still queued and closes the file.
    bool Stop() override;
    FlvFileWriter& Writer() { return m_writer; }

protected:
    bool Run() override;

private:
    bool WriteNext();
    std::uint32_t Rebase(std::int32_t timestamp);

    FlvFileWriter m_writer;
    bool m_videoHeaderWritten = false;
    bool m_audioHeaderWritten = false;
    bool m_videoKeySeen = false;
    std::optional<std::uint32_t> m_origin;
    // When the file was opened: the log says how long the first media took to come.
    std::chrono::steady_clock::time_point m_opened;
};
