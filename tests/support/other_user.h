// Runs part of a test as a user without privileges: as user nobody when the
// tests run as root, else as the user who runs them. POSIX only.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace other_user {

constexpr uid_t kNobody = 65534;

// Whether the tests run as root, and so can act as other users and give
// files away.
inline bool Root() { return ::geteuid() == 0; }

// Runs body in a child process, as nobody (with the supplementary groups
// given) when root, else as this user; its exit code, or 98 when it died
// and 99 when it could not become nobody.
inline int AsUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& groups = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (Root() && (::setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0 ||
                       ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace other_user
