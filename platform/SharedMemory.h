#pragma once
// Named shared memory (CreateFileMapping/OpenFileMapping on the paging file), backed by POSIX shm.
// Names are scoped to the program folder, so instances with different MELNO_HOME folders never
// meet. The block is removed when its last user closes it; a block left by a crashed process is
// found to have no users and is cleared by the next opener, so every run starts clean.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
public:
    enum class Mode { OpenExisting, OpenOrCreate };

    // Opens the block `name` of the calling program's folder. OpenExisting gives null when no live
    // user holds it; OpenOrCreate creates it zero-filled with `size` bytes when needed. Null on any
    // system failure.
    static std::unique_ptr<SharedMemory> Open(const std::string& name, std::size_t size, Mode mode);
    // The same with an explicit scope instead of the program folder (tests).
    static std::unique_ptr<SharedMemory> OpenScoped(const std::string& scope, const std::string& name,
                                                    std::size_t size, Mode mode);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    // Another live user held the block when it was opened (OpenFileMapping would have succeeded).
    bool Existed() const { return m_existed; }
    // The POSIX name used for the block ("/melno.<hash>.<name>").
    const std::string& SystemName() const { return m_systemName; }

private:
    SharedMemory() = default;
    int m_fd = -1;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_existed = false;
    std::string m_systemName;
};

} // namespace platform
