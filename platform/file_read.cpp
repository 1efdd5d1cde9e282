#include "platform/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

PathStatus pathStatus(const char* path)
{
    PathStatus status;
    struct stat info {};
    if (!path || stat(path, &info) != 0)
        return status;
    if (S_ISDIR(info.st_mode)) {
        status.kind = PathKind::Directory;
    } else {
        status.kind = PathKind::File;
        status.size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    }
    return status;
}

bool ReadOnlyFile::open(const char* path, bool bypassCache)
{
    close();
    path_ = path;
    unbuffered_ = bypassCache;
    int flags = O_RDONLY | O_CLOEXEC;
    if (bypassCache) {
        descriptor_ = ::open(path, flags | O_DIRECT);
        // tmpfs and some network file systems refuse unbuffered access.
        if (descriptor_ >= 0 || errno != EINVAL)
            return descriptor_ >= 0;
        unbuffered_ = false;
    }
    descriptor_ = ::open(path, flags);
    return descriptor_ >= 0;
}

bool ReadOnlyFile::reopenCached()
{
    ::close(descriptor_);
    unbuffered_ = false;
    descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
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

void ReadOnlyFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}
