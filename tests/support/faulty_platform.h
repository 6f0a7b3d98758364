// A platform that passes every operation to the system's, except one chosen
// operation that fails on its n-th call, and a clock that can be fixed.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class Op {
    kProbe, kRead, kCanWrite, kLock, kIdentify, kResolve, kCreate, kWrite, kShortWrite, kSync, kClose,
    kCopy, kLink, kRename, kReplace, kRemove, kSyncFolder,
};

inline const char* OpName(Op op) {
    switch (op) {
    case Op::kProbe: return "probe";
    case Op::kRead: return "read";
    case Op::kLock: return "lock";
    case Op::kResolve: return "resolve";
    case Op::kIdentify: return "identify";
    case Op::kCanWrite: return "may write";
    case Op::kCreate: return "create";
    case Op::kWrite: return "write";
    case Op::kShortWrite: return "short write";
    case Op::kSync: return "sync";
    case Op::kClose: return "close";
    case Op::kCopy: return "copy";
    case Op::kLink: return "link";
    case Op::kRename: return "rename";
    case Op::kReplace: return "replace";
    case Op::kRemove: return "remove";
    case Op::kSyncFolder: return "sync folder";
    }
    return "?";
}

class FaultyPlatform : public veskdata::Platform {
public:
    FaultyPlatform() : base_(veskdata::SystemPlatform()) {}

    // Makes the n-th call (from 1) of op fail with error, besides any
    // failure chosen before; kShortWrite makes the n-th write store half its
    // bytes and fail; kCanWrite answers "no".
    void FailOn(Op op, int n = 1, veskdata::IoError error = veskdata::IoError::kOther) {
        failAt_[op] = n;
        errors_[op] = error;
    }
    void FixClock(const veskdata::LocalDateTime& t) {
        clock_ = t;
        fixedClock_ = true;
    }
    // True once the chosen failure has happened.
    bool Fired() const { return fired_; }
    int Calls(Op op) const {
        auto it = calls_.find(op);
        return it == calls_.end() ? 0 : it->second;
    }

    veskdata::IoError LastError() const override { return injected_ ? lastError_ : base_->LastError(); }
    veskdata::Writable CanWrite(const std::string& path) override {
        if (Fails(Op::kCanWrite)) return veskdata::Writable::kNo;
        return base_->CanWrite(path);
    }
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        if (Fails(Op::kProbe)) return false;
        return Forwarded(base_->ProbeSize(path, size));
    }
    veskdata::ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        if (Fails(Op::kRead)) return veskdata::ReadResult::kReadFailed;
        const veskdata::ReadResult result = base_->ReadAll(path, size, buffer);
        Forwarded(result == veskdata::ReadResult::kOk);
        return result;
    }
    veskdata::LockResult LockFile(const std::string& path, uint64_t lockByte,
                                  std::unique_ptr<veskdata::FileLock>* lock) override {
        if (Fails(Op::kLock)) return veskdata::LockResult::kFailed;
        const veskdata::LockResult result = base_->LockFile(path, lockByte, lock);
        Forwarded(result != veskdata::LockResult::kFailed);
        return result;
    }
    bool Identify(const std::string& path, veskdata::FileInfo* info) override {
        if (Fails(Op::kIdentify)) return false;
        return Forwarded(base_->Identify(path, info));
    }
    bool Resolve(const std::string& path, std::string* target, veskdata::FileInfo* info) override {
        if (Fails(Op::kResolve)) return false;
        return Forwarded(base_->Resolve(path, target, info));
    }
    std::unique_ptr<veskdata::WritableFile> CreateNew(const std::string& path, const std::string& like) override {
        if (Fails(Op::kCreate)) return nullptr;
        std::unique_ptr<veskdata::WritableFile> file = base_->CreateNew(path, like);
        if (!Forwarded(file != nullptr)) return nullptr;
        return std::unique_ptr<veskdata::WritableFile>(new File(this, std::move(file)));
    }
    bool CopyContents(const std::string& from, veskdata::WritableFile* to) override {
        if (Fails(Op::kCopy)) return false;
        return Forwarded(base_->CopyContents(from, to));
    }
    bool Link(const std::string& existing, const std::string& name) override {
        if (Fails(Op::kLink)) return false;
        return Forwarded(base_->Link(existing, name));
    }
    bool Rename(const std::string& from, const std::string& to) override {
        if (Fails(Op::kRename)) return false;
        return Forwarded(base_->Rename(from, to));
    }
    bool Replace(const std::string& replacement, const std::string& target) override {
        if (Fails(Op::kReplace)) return false;
        return Forwarded(base_->Replace(replacement, target));
    }
    bool Remove(const std::string& path) override {
        if (Fails(Op::kRemove)) return false;
        return Forwarded(base_->Remove(path));
    }
    bool SyncFolderOf(const std::string& path) override {
        if (Fails(Op::kSyncFolder)) return false;
        return Forwarded(base_->SyncFolderOf(path));
    }
    veskdata::LocalDateTime LocalNow() override { return fixedClock_ ? clock_ : base_->LocalNow(); }

private:
    class File : public veskdata::WritableFile {
    public:
        File(FaultyPlatform* owner, std::unique_ptr<veskdata::WritableFile> file)
            : owner_(owner), file_(std::move(file)) {}
        bool Append(const uint8_t* data, size_t n) override {
            ++owner_->writes_;
            if (owner_->Chosen(Op::kShortWrite, owner_->writes_)) {
                file_->Append(data, n / 2);
                owner_->fired_ = owner_->injected_ = true;
                owner_->lastError_ = owner_->errors_[Op::kShortWrite];
                return false;
            }
            if (owner_->Fails(Op::kWrite)) return false;
            return owner_->Forwarded(file_->Append(data, n));
        }
        bool Sync() override { return !owner_->Fails(Op::kSync) && owner_->Forwarded(file_->Sync()); }
        bool Close() override {
            // A failed close still releases the file.
            const bool closed = owner_->Forwarded(file_->Close());
            return !owner_->Fails(Op::kClose) && closed;
        }

    private:
        FaultyPlatform* owner_;
        std::unique_ptr<veskdata::WritableFile> file_;
    };

    bool Chosen(Op op, int n) const {
        auto it = failAt_.find(op);
        return it != failAt_.end() && it->second == n;
    }
    bool Fails(Op op) {
        const bool fail = Chosen(op, ++calls_[op]);
        fired_ = fired_ || fail;
        if (fail) {
            injected_ = true;
            lastError_ = errors_[op];
        }
        return fail;
    }
    // A call passed on: when it failed, the system's cause is the last one.
    bool Forwarded(bool ok) {
        if (!ok) injected_ = false;
        return ok;
    }

    veskdata::Platform* base_;
    std::map<Op, int> calls_;
    std::map<Op, int> failAt_;
    std::map<Op, veskdata::IoError> errors_;
    bool injected_ = false;
    veskdata::IoError lastError_ = veskdata::IoError::kNone;
    int writes_ = 0;
    veskdata::LocalDateTime clock_{};
    bool fixedClock_ = false;
    bool fired_ = false;
};
