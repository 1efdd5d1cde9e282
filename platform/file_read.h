#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few file-system and memory calls the image library's preload needs: page-aligned
// blocks, what a path names, and whole-file reads that may bypass the file cache.

// The system's memory page size, asked once and remembered.
std::size_t memoryPageSize();

// A page-aligned block of `bytes` bytes, committed read-write (the system may still back it
// lazily). Null when it cannot be had.
void* allocatePageAlignedBlock(std::size_t bytes);
void releasePageAlignedBlock(void* block, std::size_t bytes);

enum class PathKind { Missing, Directory, File };

struct PathStatus {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;  // bytes, for files
};

// What `path` names; Missing when it cannot be looked up.
PathStatus pathStatus(const char* path);

// One existing file opened for reading. With bypassCache the reads skip the system's file
// cache where the file system allows it; the block and every request must then be whole
// pages. Where unbuffered reads are refused the file is read through the cache instead.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() { close(); }

    bool open(const char* path, bool bypassCache);
    // Reads from the current position until `bytes` bytes arrived or the file ended; returns
    // how many arrived (0 on error or at the end).
    std::size_t read(void* block, std::size_t bytes);
    void close();
    bool isOpen() const { return descriptor_ >= 0; }

private:
    bool reopenCached();

    int descriptor_ = -1;
    bool unbuffered_ = false;
    std::string path_;
};
