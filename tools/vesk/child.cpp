#include "child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "stop.h"

namespace vesktool {

namespace {

constexpr int kOutOfMemory = 3;
constexpr size_t kMessage = 4096;  // the most read of the child's error and of what it printed

// Up to kMessage bytes from fd, retrying after a signal.
std::string ReadUpTo(int fd) {
    std::string text(kMessage, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = ::read(fd, &text[got], text.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    text.resize(got);
    return text;
}

}  // namespace

std::string InChild(const std::function<std::string()>& work) {
    // What the child prints goes to a file of its own, read only after it ended.
    std::FILE* printed = std::tmpfile();
    int answer[2];
    if (printed == nullptr || ::pipe(answer) != 0) {
        const std::string error = std::strerror(errno);
        if (printed != nullptr) std::fclose(printed);
        return error;
    }
    std::cout.flush();
    std::cerr.flush();
    // Forked and registered with stops held: a stop finds the child and ends it.
    const pid_t parent = ::getpid();
    pid_t pid;
    {
        HeldStops held;
        pid = ::fork();
        if (pid == 0) BecomeChildOf(parent);
        if (pid > 0) EndOnStop(pid);
    }
    if (pid < 0) {
        const int error = errno;
        ::close(answer[0]);
        ::close(answer[1]);
        std::fclose(printed);
        if (error == ENOMEM) throw std::bad_alloc();
        return std::strerror(error);
    }
    if (pid == 0) {
        ::close(answer[0]);
        ::dup2(fileno(printed), STDOUT_FILENO);
        ::dup2(fileno(printed), STDERR_FILENO);
        int code = 0;
        try {
            const std::string error = work();
            if (!error.empty()) {
                code = 1;
                const ssize_t ignored = ::write(answer[1], error.data(), std::min(error.size(), kMessage));
                (void)ignored;
            }
        } catch (const std::bad_alloc&) {
            code = kOutOfMemory;
        }
        ::_exit(code);  // no destructors, no buffers of the parent's written twice
    }
    ::close(answer[1]);
    const std::string error = ReadUpTo(answer[0]);
    ::close(answer[0]);
    // Waited for without being reaped, so that its number stays its own
    // until a stop can no longer reach for it.
    siginfo_t ended;
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0, waitError = 0;
    {
        HeldStops held;
        ForgetChildOnStop(pid);
        pid_t reaped;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped < 0) waitError = errno;
    }
    if (waitError != 0) {
        std::fclose(printed);
        return std::strerror(waitError);
    }
    std::rewind(printed);
    const std::string said = ReadUpTo(fileno(printed));
    std::fclose(printed);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    // libxlsxwriter says so before it fails, or crashes, for want of memory.
    if ((WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory) ||
        said.find("Memory allocation failed") != std::string::npos) {
        throw std::bad_alloc();
    }
    if (WIFEXITED(status)) return error.empty() ? "failed" : error;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Some of its allocations go unchecked: a crash without a word is most
    // likely memory too, but that is not certain.
    return "the writer crashed (signal " + std::to_string(signal) + ": " + strsignal(signal) +
           "), as libxlsxwriter can when memory runs out";
}

}  // namespace vesktool
