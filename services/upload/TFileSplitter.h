#pragma once
// Cuts a local file into numbered part files of a fixed size inside a folder: "<folder><n>.<ext>",
// n from 1, ext the text after the last dot of the source's file name (empty without a dot).
//
// A source still being written is refused: the recorder holds an exclusive advisory lock
// (flock(fd, LOCK_EX)) on the file it writes, and the splitter opens the source read-only and takes
// a shared lock without waiting, which fails while the writer holds its lock.
//
// Sizes are 64-bit; a read-only source can be cut (a writer is detected by its lock, not by
// opening the source for writing); the extension comes from the file name, not from a dot
// in a folder name.
#include <cstdint>
#include <memory>
#include <string>

class TFileSplitter {
public:
    enum Status : int { kDone = 0, kSourceMissing = 1, kPartWriteFailed = 2, kSourceUnreadable = 3 };

    static constexpr std::uint32_t kPartSize = 5242880;
    static constexpr std::size_t kBufferSize = 8388608;

    TFileSplitter();

    // True when the whole file was cut; `status` says why not. The source is opened without
    // following a link and without waiting (a FIFO is refused as unreadable).
    bool SplitFileIntoParts(const std::string& sourcePath);
    // The same for a source already opened for reading (a regular file); `sourceName` gives the
    // parts' extension. The descriptor stays open.
    bool SplitOpenFile(int source, const std::string& sourceName);

    int status = kDone;
    std::uint32_t partSize = kPartSize;
    std::string folder; // ends with "/"

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

// Parts and their folder are private to the user (0600 in 0700).
//
// Appends the bytes to the file (created when missing, never through a link); true when all were
// written.
bool AppendToFile(const std::string& path, const std::uint8_t* bytes, std::size_t count);
