// How vesk ends on SIGINT, SIGTERM or SIGHUP: the child writing a workbook
// is killed and waited for, every temporary file the tool made is removed,
// and the tool then ends by the same signal, so that its caller sees the
// usual status (130, 143, 129). A command's target is only ever replaced by
// a rename, which a stop comes wholly before or wholly after; a save
// through the library runs with stops held, so that a stop during its few
// milliseconds takes effect once the save is whole. A child dies with the
// tool, however the tool ends, even by SIGKILL.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace vesktool {

// Installs the handlers. A signal the tool was started ignoring (nohup, a
// shell's background job) stays ignored.
void CatchStops();

// Holds the stop signals for its lifetime; one that comes meanwhile takes
// effect when the last hold ends.
class HeldStops {
public:
    HeldStops();
    ~HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;

private:
    sigset_t before_;
};

// A temporary file to remove on a stop, and forgetting it once it is gone
// or has its final name. Both with stops held, so that no stop falls
// between a file's creation and its registration, or its rename and its
// forgetting.
void RemoveOnStop(const std::string& path);
void ForgetOnStop(const std::string& path);

// A child to kill and wait for on a stop, and forgetting it: with stops
// held, before the child is reaped, so that a stop never kills a process
// that took over its number.
void EndOnStop(pid_t child);
void ForgetChildOnStop(pid_t child);

// The first thing a child forked with stops held does: it drops the
// tool's handlers and registrations, arranges to die with the tool (and
// ends at once if the tool is already gone), and lets stops in.
void BecomeChildOf(pid_t parent);

}  // namespace vesktool
