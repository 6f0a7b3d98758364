#include "stop.h"

#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>

namespace vesktool {

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler acts on: fixed arrays, changed only with stops held, so
// that the handler never sees one half written and needs no allocation.
constexpr int kMaxFiles = 4;
constexpr int kMaxChildren = 2;
char gFiles[kMaxFiles][PATH_MAX];
bool gFileHeld[kMaxFiles];
pid_t gChildren[kMaxChildren];

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStops) sigaddset(&set, s);
    return set;
}

// Only async-signal-safe calls: kill, waitpid, unlink, sigaction,
// sigprocmask, raise.
void OnStop(int signal) {
    for (pid_t& child : gChildren) {
        if (child <= 0) continue;
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        child = 0;
    }
    for (int i = 0; i < kMaxFiles; ++i) {
        if (gFileHeld[i]) ::unlink(gFiles[i]);
        gFileHeld[i] = false;
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal);
    ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
    ::raise(signal);
}

}  // namespace

void CatchStops() {
    for (int s : kStops) {
        struct sigaction now;
        if (::sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction handler;
        std::memset(&handler, 0, sizeof handler);
        handler.sa_handler = OnStop;
        handler.sa_mask = StopSet();  // one cleanup at a time
        ::sigaction(s, &handler, nullptr);
    }
}

HeldStops::HeldStops() {
    const sigset_t stops = StopSet();
    ::sigprocmask(SIG_BLOCK, &stops, &before_);
}

HeldStops::~HeldStops() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

void RemoveOnStop(const std::string& path) {
    // A name the system takes is never longer than PATH_MAX.
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kMaxFiles; ++i) {
        if (gFileHeld[i]) continue;
        std::memcpy(gFiles[i], path.c_str(), path.size() + 1);
        gFileHeld[i] = true;
        return;
    }
}

void ForgetOnStop(const std::string& path) {
    for (int i = 0; i < kMaxFiles; ++i) {
        if (gFileHeld[i] && path == gFiles[i]) gFileHeld[i] = false;
    }
}

void EndOnStop(pid_t child) {
    for (pid_t& c : gChildren) {
        if (c > 0) continue;
        c = child;
        return;
    }
}

void ForgetChildOnStop(pid_t child) {
    for (pid_t& c : gChildren) {
        if (c == child) c = 0;
    }
}

void BecomeChildOf(pid_t parent) {
    for (int s : kStops) {
        struct sigaction now;
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == OnStop) ::signal(s, SIG_DFL);
    }
    for (bool& held : gFileHeld) held = false;
    for (pid_t& c : gChildren) c = 0;
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The tool may have ended before the line above: then nothing kills this.
    if (::getppid() != parent) ::_exit(1);
    const sigset_t stops = StopSet();
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

}  // namespace vesktool
