#pragma once
// mlib::MxFile: a file over the C library's buffered streams. The object keeps its own position,
// which reads and writes use but never advance. A file object belongs to one thread.
#include <cstdio>

#include "mlib/MxByte.h"
#include "mlib/MxExport.h"
#include "mlib/MxObject.h"
#include "mlib/MxString.h"

namespace mlib {

class MLIB_API MxFile : public MxObject {
public:
    // Open modes: 0 read an existing file, 1 write an existing file, 2 read and write an existing
    // file, 3 create or truncate for reading and writing, 4 open or create for reading and
    // appending.
    static constexpr int kModeCount = 5;

    MxFile() = default;
    MxFile(const MxFile&) = delete;
    MxFile& operator=(const MxFile&) = delete;
    ~MxFile() override;

    virtual bool Open(const String& path, int mode);
    // Reads the file from the position to its end into a block sized for the whole file.
    virtual unsigned int Read(Byte& data);
    virtual unsigned int Read(void* buffer, unsigned int count);
    virtual unsigned int Write(const Byte& data);
    virtual unsigned int Write(const void* buffer, unsigned int count);
    virtual bool SeekToBegin();
    virtual bool SeekToEnd();
    virtual bool Seek(unsigned int offset);
    virtual unsigned int GetLength();
    virtual bool Flush();
    virtual void Close();

    unsigned int GetPosition() const { return m_position; }
    int GetMode() const { return m_mode; }
    const String& GetPath() const { return m_path; }

protected:
    unsigned int m_position = 0;
    int m_mode = 0;
    String m_path;

private:
    std::FILE* m_file = nullptr;
};

}  // namespace mlib
