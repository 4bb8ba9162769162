/*
 * Implements MxFile over a C stdio stream. Each read and write seeks to the stored position first
 * and leaves it unchanged, so the position moves only through the Seek methods, Open and Close.
 * Close resets every field and Open closes first, so one object can be reopened any number of
 * times.
 */
#include "mlib/MxFile.h"

#include <cerrno>

namespace mlib {

MxFile::~MxFile() { MxFile::Close(); }

bool MxFile::Open(const String& path, int mode) {
    // Indexed by mode. Modes 3 and 4 use w and a, which create a missing file; modes 0 to 2 need
    // the file to exist.
    static const char* const kStreamModes[kModeCount] = {"rb", "rb+", "rb+", "wb+", "ab+"};
    if (path.IsEmpty()) return false;
    const String target(path);  // path may be this file's own, which Close frees
    Close();
    m_path = target;
    // A bad mode is refused only after Close and after the path is stored, so the old file is
    // closed and GetPath reports the refused path, as the test checks.
    if (mode < 0 || mode >= kModeCount) return false;
    m_position = 0;
    m_file = std::fopen(m_path.toAnsi(), kStreamModes[mode]);
    m_mode = mode;
    // The error from fopen is saved before SeekToBegin can overwrite errno.
    const int error = errno;
    SeekToBegin();
    // An EEXIST from the open is cleared, so a later GetCode does not pick it up.
    if (error == EEXIST) errno = 0;
    return m_file != nullptr;
}

unsigned int MxFile::Read(void* buffer, unsigned int count) {
    if (!m_file || !buffer) return 0;
    if (std::fseek(m_file, static_cast<long>(m_position), SEEK_SET) != 0) return 0;
    return static_cast<unsigned int>(std::fread(buffer, 1, count, m_file));
}

unsigned int MxFile::Read(Byte& data) {
    data.Clear();
    const unsigned int length = GetLength();
    // The block is sized for the whole file, not for what remains past the position. GetLength
    // leaves the stream at its end, which the Read below undoes by seeking back to the position.
    if (length > 0) data.AllocBuffer(static_cast<int>(length));
    const unsigned int count = Read(data.GetData(), length);
    data.SetLength(static_cast<int>(count));
    return count;
}

unsigned int MxFile::Write(const void* buffer, unsigned int count) {
    // Mode 0 opens read-only, so writes are refused before the stream is touched.
    if (!m_file || !buffer || m_mode == 0) return 0;
    if (std::fseek(m_file, static_cast<long>(m_position), SEEK_SET) != 0) return 0;
    return static_cast<unsigned int>(std::fwrite(buffer, 1, count, m_file));
}

unsigned int MxFile::Write(const Byte& data) {
    // A block without a buffer passes null and so writes nothing.
    return Write(data.GetBufferLength() ? data.GetData() : nullptr,
                 static_cast<unsigned int>(data.GetLength()));
}

bool MxFile::SeekToBegin() {
    if (!m_file || std::fseek(m_file, 0, SEEK_SET) != 0) return false;
    m_position = 0;
    return true;
}

bool MxFile::SeekToEnd() {
    if (!m_file || std::fseek(m_file, 0, SEEK_END) != 0) return false;
    m_position = static_cast<unsigned int>(std::ftell(m_file));
    return true;
}

bool MxFile::Seek(unsigned int offset) {
    if (!m_file || std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    m_position = offset;
    return true;
}

unsigned int MxFile::GetLength() {
    if (!m_file || std::fseek(m_file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(m_file);
    // If ftell fails it gives -1, which is reported as 0. The stored position is left as it was.
    return end < 0 ? 0 : static_cast<unsigned int>(end);
}

bool MxFile::Flush() { return m_file && std::fflush(m_file) == 0; }

void MxFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    // Releasing the buffer leaves the path null, which the write test checks after Close.
    m_path.ReleaseBuffer();
    m_mode = 0;
    m_position = 0;
}

}  // namespace mlib
