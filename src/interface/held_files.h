// The files a host holds open: the default file of the classic functions
// (VeskOpen to VeskClose) and one more behind every handle (VeskFileOpen to
// VeskFileClose). Each file has its own turn: calls on one file take turns,
// calls on different files run side by side, and no call holds anything
// that every file shares while it works.
//
// A handle is a number, never an address: the slot that holds its file and
// that slot's generation, the count of handles the slot has given out. A
// slot is reused once its handle is closed, under a new generation, so a
// closed handle never names a file again, however many opens follow (a slot
// whose generations run out is never used again); a value that never was a
// handle names no slot, or a slot of another generation. Finding the slot
// of a handle reads two arrays that only ever grow, without a lock; the
// handle is then checked under the slot's turn, so that a call that waited
// while another thread closed the handle finds it closed.
//
// At a fork every turn is taken first, so that the child finds every file
// at rest; the child then lets every file go, the descriptors it inherited
// included, so that its handles (and the default file) answer "not open"
// and hold nothing, and a writer's lock goes with the parent's close. A
// fork therefore waits for the calls under way.
#pragma once

#include <cstdint>

#include "VeskData.h"
#include "content/file_contents.h"
#include "datafile/data_file_session.h"
#include "platform/threads.h"

namespace veskdata {

// One file as the exported functions see it: whether it is open, its mode,
// whether anything changed since the open, what it holds, and the session
// that holds the file itself (datafile/data_file_session.h).
struct HeldFile {
    bool open = false;
    bool writable = false;
    // Set by every change and every delete that passes its guards; a close
    // with mode 1 saves only when it is set.
    bool dirty = false;
    FileContents contents;
    DataFileSession session;

    // Closed: the file, its lock and everything read from it let go.
    void Release();
};

struct Slot;

// A call's turn on one held file, from its start to its end.
class FileTurn {
public:
    // The default file of the classic functions, which is always there.
    FileTurn();
    // The file handle names; file() is null when it names none: a handle
    // closed, or a value that never was one.
    explicit FileTurn(VeskFile* handle);
    // A slot for a file about to be opened, and a new handle that names it;
    // file() is null when the library holds all the files it can (65,536
    // at once in a 32-bit process, about a million in a 64-bit one), or has
    // no memory for more.
    static FileTurn ForNewHandle();
    ~FileTurn() {
        if (turn_ == nullptr) return;
        turn_->unlock();
        if (ended_) GiveBack();
    }
    FileTurn(FileTurn&& other) noexcept;
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;
    FileTurn& operator=(FileTurn&&) = delete;

    HeldFile* file() const { return file_; }
    // The handle that names the file; null for the default file.
    VeskFile* handle() const;
    // From now on the handle names nothing; its slot serves another file
    // once this turn ends.
    void EndHandle();

private:
    explicit FileTurn(Slot* slot);
    void GiveBack();

    // The slot whose turn this is, its file and its lock; null for none.
    Slot* slot_ = nullptr;
    HeldFile* file_ = nullptr;
    Mutex* turn_ = nullptr;
    bool ended_ = false;
};

}  // namespace veskdata
