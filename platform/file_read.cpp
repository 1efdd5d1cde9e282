#include "platform/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PathKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return PathKind::File;
    if (S_ISDIR(mode))
        return PathKind::Directory;
    return PathKind::Other;
}

// Opens `path` only when it names a regular file. The name is looked up first so that a
// FIFO is never opened; O_NONBLOCK keeps the open from waiting should the name change to
// one in between, and the descriptor is checked again.
int openRegularFile(const char* path, int flags)
{
    struct stat info {};
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    int descriptor = ::open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    // Blocking reads again (O_NONBLOCK has no effect on regular files, but libraries that
    // get the descriptor need not know that).
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

}  // namespace

std::size_t memoryPageSize()
{
    static const std::size_t pageSize = [] {
        long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? std::size_t(size) : std::size_t(4096);
    }();
    return pageSize;
}

void* allocatePageAlignedBlock(std::size_t bytes)
{
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void releasePageAlignedBlock(void* block, std::size_t bytes)
{
    if (block)
        munmap(block, bytes);
}

void preferLargePages(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLargePage - 1);
#ifdef MADV_HUGEPAGE
    if (block && end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

PathStatus pathStatus(const char* path)
{
    PathStatus status;
    struct stat info {};
    if (!path || stat(path, &info) != 0)
        return status;
    status.kind = kindOf(info.st_mode);
    if (status.kind == PathKind::File)
        status.size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    return status;
}

bool ReadOnlyFile::open(const char* path, bool bypassCache)
{
    close();
    if (!path)
        return false;
    path_ = path;
    unbuffered_ = bypassCache;
    if (bypassCache) {
        descriptor_ = openRegularFile(path, O_RDONLY | O_DIRECT);
        // tmpfs and some network file systems refuse unbuffered access.
        if (descriptor_ >= 0 || errno != EINVAL)
            return descriptor_ >= 0;
        unbuffered_ = false;
    }
    descriptor_ = openRegularFile(path, O_RDONLY);
    return descriptor_ >= 0;
}

bool ReadOnlyFile::reopenCached()
{
    ::close(descriptor_);
    unbuffered_ = false;
    descriptor_ = openRegularFile(path_.c_str(), O_RDONLY);
    return descriptor_ >= 0;
}

std::size_t ReadOnlyFile::read(void* block, std::size_t bytes)
{
    auto* target = static_cast<unsigned char*>(block);
    std::size_t total = 0;
    while (descriptor_ >= 0 && total < bytes) {
        ssize_t count = ::read(descriptor_, target + total, bytes - total);
        if (count > 0) {
            total += std::size_t(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Some file systems accept O_DIRECT at open time and refuse it at the first read.
        if (count < 0 && errno == EINVAL && unbuffered_ && total == 0 && reopenCached())
            continue;
        break;
    }
    return total;
}

uint64_t ReadOnlyFile::size() const
{
    struct stat info {};
    if (descriptor_ < 0 || fstat(descriptor_, &info) != 0 || info.st_size < 0)
        return 0;
    return uint64_t(info.st_size);
}

void ReadOnlyFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

int ReadOnlyFile::release()
{
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

bool readWholeFile(const char* path, std::size_t limit, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    ReadOnlyFile file;
    if (!file.open(path, false))
        return false;
    uint64_t size = file.size();
    if (size > limit)
        return false;
    bytes.resize(std::size_t(size));
    // A file that shrank meanwhile gives what it still holds.
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return true;
}

FILE* openRegularFileStream(const char* path)
{
    ReadOnlyFile file;
    if (!file.open(path, false))
        return nullptr;
    int descriptor = file.release();
    FILE* stream = fdopen(descriptor, "rb");
    if (!stream)
        ::close(descriptor);
    return stream;
}
