#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The few file-system and memory calls the image library needs: page-aligned blocks, what a
// path names, and reads of regular files, which may bypass the file cache.
//
// Every open here refuses what is not a regular file before opening it: opening a FIFO waits
// for a writer and reading a device may never end, so a picture name must not hang a reader.

// The system's memory page size, asked once and remembered.
std::size_t memoryPageSize();

// A page-aligned block of `bytes` bytes, committed read-write (the system may still back it
// lazily). Null when it cannot be had.
void* allocatePageAlignedBlock(std::size_t bytes);
void releasePageAlignedBlock(void* block, std::size_t bytes);
// Asks the system to back the whole 2 MiB stretches of a large block about to be written
// from end to end with large pages: one fault per stretch instead of one per page. A hint;
// nothing changes where the system does not take it.
void preferLargePages(void* block, std::size_t bytes);

// Other: a FIFO, device or socket, which is never opened.
enum class PathKind { Missing, Directory, File, Other };

struct PathStatus {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;  // bytes, for files
};

// What `path` names (following links); Missing when it cannot be looked up.
PathStatus pathStatus(const char* path);

// One existing regular file opened for reading: the one owner of a descriptor. With
// bypassCache the reads skip the system's file cache where the file system allows it; the
// block and every request must then be whole pages. Where unbuffered reads are refused the
// file is read through the cache instead.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() { close(); }

    // False for a missing path and for anything that is not a regular file (see pathStatus
    // for why).
    bool open(const char* path, bool bypassCache);
    // Reads from the current position until `bytes` bytes arrived or the file ended; returns
    // how many arrived (0 on error or at the end).
    std::size_t read(void* block, std::size_t bytes);
    // Size of the open file in bytes.
    uint64_t size() const;
    void close();
    bool isOpen() const { return descriptor_ >= 0; }
    // Hands the descriptor to a library that closes it itself (zlib's gzdopen); -1 when none.
    int release();

private:
    bool reopenCached();

    int descriptor_ = -1;
    bool unbuffered_ = false;
    std::string path_;
};

// Reads the whole of a regular file of at most `limit` bytes into `bytes`, through the file
// cache. False, with `bytes` empty, when the path is not a readable regular file or is larger
// than `limit` (pathStatus tells which).
bool readWholeFile(const char* path, std::size_t limit, std::vector<uint8_t>& bytes);

// A stdio stream over a regular file, for the libraries that read through one (libjpeg's
// and libpng's stdio sources). Null when the path is not a readable regular file. The caller
// closes it with fclose.
FILE* openRegularFileStream(const char* path);
