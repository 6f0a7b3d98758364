/*
 * Checks paths before the library opens them, and reads or writes files whole. ReadWhole checks
 * the descriptor it actually reads, not the path. WriteThrough makes a unique temporary beside the
 * target and registers it for removal on a stop. It then lets the caller fill it, syncs it and
 * renames it over the target, deleting it on failure. WriteWhole is WriteThrough with a writer of
 * one string.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "stop.h"

namespace vesktool {

namespace {

std::string Kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string NotADataFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::string("cannot open it: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return Kind(st.st_mode) + ", not a data file";
    if (static_cast<uint64_t>(st.st_size) > kMaxDataFile) {
        return "over the library's 2 GiB limit (" + std::to_string(st.st_size) + " bytes)";
    }
    return std::string();
}

std::string ReadWhole(const std::string& path, uint64_t max, std::string* bytes) {
    // Non-blocking, so that a FIFO put in place after a check cannot hang the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = Kind(st.st_mode) + ", not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > max) {
        error = "larger than " + std::to_string(max) + " bytes";
    } else {
        // Sized from fstat and then filled; if the file proves shorter, the resize below keeps
        // only the bytes read.
        bytes->assign(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t r = ::read(fd, &(*bytes)[got], bytes->size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        bytes->resize(got);
    }
    ::close(fd);
    return error;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Same device and inode; false when either path cannot be stat'ed, so an output that does not
    // exist yet never matches.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string WriteThrough(const std::string& path, const std::function<std::string(const std::string& temp)>& write) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd, made;
    {
        HeldStops held;
        // The file's creation and its registration for removal happen in one HeldStops scope, and
        // errno is taken at once for the message below.
        fd = ::mkstemp(name.data());
        made = errno;
        if (fd >= 0) RemoveOnStop(name.data());
    }
    if (fd < 0) return std::string("cannot write beside it: ") + std::strerror(made);
    temp = name.data();
    // As an ordinary new file would be: readable as the umask allows.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string error;
    // umask can only be read by setting it, hence the set and restore above; with a umask of 022
    // the file becomes 0666 & ~022 = 0644 instead of mkstemp's 0600.
    if (::fchmod(fd, 0666 & ~mask) != 0) error = std::strerror(errno);
    ::close(fd);
    if (error.empty()) {
        try {
            error = write(temp);
        } catch (...) {
            // A throwing writer leaves no temporary: it is deleted and unregistered before the
            // exception goes on.
            HeldStops held;
            ::unlink(temp.c_str());
            ForgetOnStop(temp);
            throw;
        }
    }
    // Pushed to disk before it takes the name, so that the name never leads to half a file.
    if (error.empty()) {
        // A new descriptor is opened because the one from mkstemp is already closed.
        const int again = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (again < 0 || ::fsync(again) != 0) error = std::strerror(errno);
        if (again >= 0) ::close(again);
    }
    HeldStops held;
    // rename replaces path in one step; after any earlier error it is skipped and the temporary is
    // deleted instead.
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) ::unlink(temp.c_str());
    ForgetOnStop(temp);
    return error;
}

std::string WriteWhole(const std::string& path, const std::string& content) {
    return WriteThrough(path, [&](const std::string& temp) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return std::string(std::strerror(errno));
        std::string error;
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? std::strerror(errno) : "nothing written";
                break;
            }
            done += static_cast<size_t>(w);
        }
        // close can report a delayed write error; it is kept only when nothing failed before.
        if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
        return error;
    });
}

}  // namespace vesktool
