// What a host learns beyond the result code: the cause of the last call
// that did not answer 0, as a VESK_CAUSE_* number and a short message in
// plain ASCII, and how the outcome of an open or a save becomes both. Each
// thread has its own last cause, as it has its own errno and GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/file_status.h"

namespace veskdata {

// The cause a result code has when nothing more is known.
int32_t CauseOfCode(int32_t code);

// The cause of an open or a save that ended in status (not kOk).
int32_t CauseOfStatus(FileStatus status);

// The result code of an open that ended in status: -6 for a file that could
// not be read as a data file, -5 for any other failure.
int32_t OpenResult(FileStatus status);

// The message of a cause, without detail.
const char* CauseText(int32_t cause);

// The last call's cause and message, for one thread. It holds no pointer
// and needs no destructor, so each thread's copy costs nothing to set up and
// nothing to end, in a shared library and in a DLL alike.
class LastCause {
public:
    // Room for a message; a longer one is cut.
    static constexpr size_t kRoom = 1024;

    constexpr LastCause() : cause_(0), length_(0), message_{} {}

    // Records the outcome of a call and hands its code back: a code of 0
    // clears the cause; any other takes cause (or the code's own when 0),
    // with detail after the cause's message when given. A byte of detail
    // that is not printable ASCII (a name in UTF-8) is written as \xNN.
    int32_t Answer(int32_t code, int32_t cause = 0, const std::string& detail = std::string());
    // The same with a message of its own in the place of the cause's, for a
    // failure the cause's message does not describe.
    int32_t AnswerSaying(int32_t code, int32_t cause, const std::string& message);
    int32_t cause() const { return cause_; }
    // The message, terminated and cut to size bytes (size > 0).
    void CopyMessage(char* out, size_t size) const;

private:
    void Append(const char* text, size_t n);
    // Appends text, each byte that is not printable ASCII as \xNN.
    void AppendEscaped(const std::string& text);

    int32_t cause_;
    size_t length_;
    char message_[kRoom];
};

// The calling thread's last cause.
LastCause& ThisThreadsCause();

}  // namespace veskdata
