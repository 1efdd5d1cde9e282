#include "platform/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The folder part of `path` ("." when there is none), for syncing the rename.
std::string folderOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of('/');
    if (separator == std::string::npos)
        return ".";
    return separator == 0 ? "/" : path.substr(0, separator);
}

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

// A new, empty file beside `path`, with a name no other writer uses; -1 when none can be made.
// Created like an ordinary file (0666 less the umask), so the renamed file gets the
// permissions a plain rewrite would have given it.
int createSiblingFile(const std::string& path, std::string& siblingPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        siblingPath = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int descriptor = ::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

}  // namespace

bool replaceFileContents(const char* path, std::string_view contents)
{
    const std::string target = path;
    std::string sibling;
    const int descriptor = createSiblingFile(target, sibling);
    if (descriptor < 0)
        return false;
    bool written = writeAll(descriptor, contents) && ::fsync(descriptor) == 0;
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(sibling.c_str(), target.c_str()) != 0) {
        ::unlink(sibling.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
