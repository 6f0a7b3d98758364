// A platform that passes every operation to the system's, except one chosen
// operation that fails on its n-th call, and a clock that can be fixed.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class Op { kProbe, kRead, kCopy, kRemove, kOpen, kWrite, kShortWrite, kSync, kClose };

inline const char* OpName(Op op) {
    switch (op) {
    case Op::kProbe: return "probe";
    case Op::kRead: return "read";
    case Op::kCopy: return "copy";
    case Op::kRemove: return "remove";
    case Op::kOpen: return "open";
    case Op::kWrite: return "write";
    case Op::kShortWrite: return "short write";
    case Op::kSync: return "sync";
    case Op::kClose: return "close";
    }
    return "?";
}

class FaultyPlatform : public vesk::Platform {
public:
    FaultyPlatform() : base_(vesk::SystemPlatform()) {}

    // Makes the n-th call (from 1) of op fail; kShortWrite makes the n-th
    // write store half its bytes and then fail.
    void FailOn(Op op, int n = 1) {
        failOp_ = op;
        failAt_ = n;
        armed_ = true;
    }
    void FixClock(const vesk::LocalDateTime& t) {
        clock_ = t;
        fixedClock_ = true;
    }
    // True once the chosen failure has happened.
    bool Fired() const { return fired_; }
    int Calls(Op op) const {
        auto it = calls_.find(op);
        return it == calls_.end() ? 0 : it->second;
    }

    bool ProbeSize(const std::string& path, uint64_t* size) override {
        if (Fails(Op::kProbe)) return false;
        return base_->ProbeSize(path, size);
    }
    vesk::ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        if (Fails(Op::kRead)) return vesk::ReadResult::kReadFailed;
        return base_->ReadAll(path, size, buffer);
    }
    bool CopyReplacing(const std::string& from, const std::string& to) override {
        if (Fails(Op::kCopy)) return false;
        return base_->CopyReplacing(from, to);
    }
    bool Remove(const std::string& path) override {
        if (Fails(Op::kRemove)) return false;
        return base_->Remove(path);
    }
    std::unique_ptr<vesk::WritableFile> OpenForWriting(const std::string& path) override {
        if (Fails(Op::kOpen)) return nullptr;
        std::unique_ptr<vesk::WritableFile> file = base_->OpenForWriting(path);
        if (!file) return nullptr;
        return std::unique_ptr<vesk::WritableFile>(new File(this, std::move(file)));
    }
    vesk::LocalDateTime LocalNow() override {
        return fixedClock_ ? clock_ : base_->LocalNow();
    }

private:
    class File : public vesk::WritableFile {
    public:
        File(FaultyPlatform* owner, std::unique_ptr<vesk::WritableFile> file)
            : owner_(owner), file_(std::move(file)) {}
        bool Append(const uint8_t* data, size_t n) override {
            ++owner_->writes_;
            if (owner_->armed_ && owner_->failOp_ == Op::kShortWrite &&
                owner_->writes_ == owner_->failAt_) {
                file_->Append(data, n / 2);
                owner_->fired_ = true;
                return false;
            }
            if (owner_->Fails(Op::kWrite)) return false;
            return file_->Append(data, n);
        }
        bool Sync() override { return !owner_->Fails(Op::kSync) && file_->Sync(); }
        bool Close() override {
            // A failed close still releases the file.
            bool closed = file_->Close();
            return !owner_->Fails(Op::kClose) && closed;
        }

    private:
        FaultyPlatform* owner_;
        std::unique_ptr<vesk::WritableFile> file_;
    };

    bool Fails(Op op) {
        const int n = ++calls_[op];
        const bool fail = armed_ && op == failOp_ && n == failAt_;
        fired_ = fired_ || fail;
        return fail;
    }

    vesk::Platform* base_;
    std::map<Op, int> calls_;
    Op failOp_ = Op::kProbe;
    int failAt_ = 0;
    bool armed_ = false;
    int writes_ = 0;
    vesk::LocalDateTime clock_{};
    bool fixedClock_ = false;
    bool fired_ = false;
};
