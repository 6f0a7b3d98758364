// A platform that passes every operation to the system's, except one chosen
// operation that fails on its n-th call; that runs a chosen action just
// before the n-th call of an operation (another program replacing the file
// while a save goes on); and a clock that can be fixed.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// Each operation has its own call count in calls_, except kShortWrite, which is counted through
// writes_ because it stands for a kind of write, not a verb of its own.
enum class Op {
    kLocate, kIdentify, kList, kOpenRead, kLock, kRead, kMayChange, kMayReplace, kCreate, kAccess, kWrite,
    kShortWrite, kSync, kClose, kCopy, kLink, kOverwrite, kTruncate, kRename, kExchange, kRemove, kSyncFolder,
    kGuard, kRenameToNew, kSwap, kWriteAt, kMayWrite, kLockByte,
};

inline const char* OpName(Op op) {
    switch (op) {
    case Op::kLocate: return "locate";
    case Op::kIdentify: return "identify";
    case Op::kList: return "list";
    case Op::kOpenRead: return "open to read";
    case Op::kLock: return "open to write and lock";
    case Op::kRead: return "read";
    case Op::kMayChange: return "may change names";
    case Op::kMayReplace: return "may replace";
    case Op::kCreate: return "create";
    case Op::kAccess: return "carry access";
    case Op::kWrite: return "write";
    case Op::kShortWrite: return "short write";
    case Op::kSync: return "sync";
    case Op::kClose: return "close";
    case Op::kCopy: return "copy";
    case Op::kLink: return "link";
    case Op::kOverwrite: return "overwrite";
    case Op::kTruncate: return "truncate";
    case Op::kRename: return "rename";
    case Op::kExchange: return "exchange";
    case Op::kRemove: return "remove";
    case Op::kSyncFolder: return "sync folder";
    case Op::kGuard: return "guard names";
    case Op::kRenameToNew: return "rename to a free name";
    case Op::kSwap: return "swap names";
    case Op::kWriteAt: return "write at";
    case Op::kMayWrite: return "may write now";
    case Op::kLockByte: return "lock a byte";
    }
    // Reached only for a value that matches no enumerator, such as one cast from an integer.
    return "?";
}

// Wraps every file it hands out in File or Opened, so writes, syncs and reads on those files pass
// through the same counters as the platform's own verbs. A file from the system platform that was
// never wrapped must not reach CarryAccess or ReplaceOpened here, since both cast down to the
// wrapper.
class FaultyPlatform : public veskdata::Platform {
public:
    FaultyPlatform() : base_(veskdata::SystemPlatform()) {}

    // Makes the n-th call (from 1) of op from now fail with error, besides
    // any failure chosen before; kShortWrite makes the n-th write store half
    // its bytes and fail; kMayChange and kMayReplace answer "no".
    void FailOn(Op op, int n = 1, veskdata::IoError error = veskdata::IoError::kOther) {
        // Counts are absolute: with three renames already made, FailOn(kRename, 2) stores 5, so
        // the fifth rename ever made fails. A second FailOn for the same op replaces the stored
        // number and error.
        failAt_[op] = (op == Op::kShortWrite ? writes_ : calls_[op]) + n;
        errors_[op] = error;
    }
    // Runs action just before the n-th call (from 1) of op from now; one
    // action for each call.
    void Before(Op op, int n, std::function<void()> action) { before_[{op, calls_[op] + n}] = std::move(action); }
    // Answers, as a file system that cannot swap two names does (network
    // and FUSE ones), that names are not swapped.
    void RefuseSwaps() { refuseSwaps_ = true; }
    // Once fixed, LocalNow returns t on every call until FixClock is called again; nothing unfixes
    // it.
    void FixClock(const veskdata::LocalDateTime& t) {
        clock_ = t;
        fixedClock_ = true;
    }
    // True once the chosen failure has happened.
    bool Fired() const { return fired_; }
    // Uses find rather than operator[] so that asking about an op never called adds no entry and
    // stays const.
    int Calls(Op op) const {
        auto it = calls_.find(op);
        return it == calls_.end() ? 0 : it->second;
    }

    // injected_ is set or cleared by the last counted call, so this reports the chosen error only
    // when that call was the injected failure; UniqueNumber, LocalNow and Opened::Size clear it so
    // their system errors show through.
    veskdata::IoError LastError() const override { return injected_ ? lastError_ : base_->LastError(); }

    bool Locate(const std::string& path, veskdata::Location* where) override {
        if (Fails(Op::kLocate)) return false;
        return base_->Locate(path, where);
    }
    bool Identify(const veskdata::Folder& folder, const std::string& name, bool followLinks,
                  veskdata::FileInfo* info) override {
        if (Fails(Op::kIdentify)) return false;
        return base_->Identify(folder, name, followLinks, info);
    }
    std::vector<std::string> ListNames(const veskdata::Folder& folder, const std::string& prefix) override {
        // An injected failure gives an empty list, the same as a folder with no matching names;
        // only LastError tells the two apart.
        if (Fails(Op::kList)) return {};
        return base_->ListNames(folder, prefix);
    }
    std::unique_ptr<veskdata::OpenFile> OpenToRead(const std::string& path) override {
        if (Fails(Op::kOpenRead)) return nullptr;
        std::unique_ptr<veskdata::OpenFile> file = base_->OpenToRead(path);
        if (!file) return nullptr;
        return std::unique_ptr<veskdata::OpenFile>(new Opened(this, std::move(file)));
    }
    veskdata::LockResult OpenToWrite(const veskdata::Folder& folder, const std::string& name, uint64_t lockByte,
                                     std::unique_ptr<veskdata::OpenFile>* file) override {
        // On an injected failure the system platform is never asked, so no file is opened and
        // *file is left untouched.
        if (Fails(Op::kLock)) return veskdata::LockResult::kFailed;
        std::unique_ptr<veskdata::OpenFile> opened;
        const veskdata::LockResult result = base_->OpenToWrite(folder, name, lockByte, &opened);
        // The system's answer is passed on as it is; any file it opened is wrapped, whatever the
        // result, so later reads and writes on it are counted too.
        if (opened) file->reset(new Opened(this, std::move(opened)));
        return result;
    }
    veskdata::Allowed MayChangeNames(const veskdata::Folder& folder) override {
        if (Fails(Op::kMayChange)) return veskdata::Allowed::kNo;
        return base_->MayChangeNames(folder);
    }
    veskdata::Allowed MayReplace(const veskdata::Folder& folder, const std::string& name) override {
        if (Fails(Op::kMayReplace)) return veskdata::Allowed::kNo;
        return base_->MayReplace(folder, name);
    }
    std::unique_ptr<veskdata::WritableFile> CreateNew(const veskdata::Folder& folder,
                                                      const std::string& name) override {
        if (Fails(Op::kCreate)) return nullptr;
        std::unique_ptr<veskdata::WritableFile> file = base_->CreateNew(folder, name);
        if (!file) return nullptr;
        return std::unique_ptr<veskdata::WritableFile>(new File(this, std::move(file)));
    }
    bool CarryAccess(const veskdata::OpenFile& from, veskdata::WritableFile* to, veskdata::Owner owner) override {
        if (Fails(Op::kAccess)) return false;
        // to must be a File from CreateNew or Overwrite here, and from an Opened; the system
        // platform is given the inner files it made.
        return base_->CarryAccess(Inner(from), static_cast<File*>(to)->inner(), owner);
    }
    bool Rename(const veskdata::Folder& from, const std::string& fromName, const veskdata::Folder& to,
                const std::string& toName, const std::string& aside) override {
        if (Fails(Op::kRename)) return false;
        return base_->Rename(from, fromName, to, toName, aside);
    }
    bool RenameToNew(const veskdata::Folder& from, const std::string& fromName, const veskdata::Folder& to,
                     const std::string& toName) override {
        if (Fails(Op::kRenameToNew)) return false;
        return base_->RenameToNew(from, fromName, to, toName);
    }
    veskdata::Swap SwapNames(const veskdata::Folder& a, const std::string& aName, const veskdata::Folder& b,
                             const std::string& bName) override {
        // The failure check comes first, so a chosen kSwap failure wins over RefuseSwaps, and the
        // call is counted even when the swap is then refused.
        if (Fails(Op::kSwap)) return veskdata::Swap::kFailed;
        if (refuseSwaps_) return veskdata::Swap::kNotOffered;
        return base_->SwapNames(a, aName, b, bName);
    }
    veskdata::Exchange ReplaceOpened(const veskdata::Folder& folder, const std::string& fresh, const std::string& name,
                                     const veskdata::OpenFile& opened, const std::string& aside) override {
        if (Fails(Op::kExchange)) return veskdata::Exchange::kFailed;
        // Refused before the system platform is asked, so no name changes.
        if (refuseSwaps_) return veskdata::Exchange::kNoSwap;
        return base_->ReplaceOpened(folder, fresh, name, Inner(opened), aside);
    }
    bool Remove(const veskdata::Folder& folder, const std::string& name) override {
        if (Fails(Op::kRemove)) return false;
        return base_->Remove(folder, name);
    }
    bool SyncFolder(const veskdata::Folder& folder) override {
        if (Fails(Op::kSyncFolder)) return false;
        return base_->SyncFolder(folder);
    }
    uint64_t UniqueNumber() override {
        // Neither verb goes through Fails, so each clears injected_ itself so that LastError then
        // falls back to the system's cause.
        injected_ = false;
        return base_->UniqueNumber();
    }
    veskdata::LocalDateTime LocalNow() override {
        injected_ = false;
        return fixedClock_ ? clock_ : base_->LocalNow();
    }

private:
    class File : public veskdata::WritableFile {
    public:
        File(FaultyPlatform* owner, std::unique_ptr<veskdata::WritableFile> file)
            : owner_(owner), file_(std::move(file)) {}
        bool Append(const uint8_t* data, size_t n) override {
            // writes_ counts every Append on every wrapped file together, so a short write chosen
            // as the n-th falls on that write across all files.
            ++owner_->writes_;
            if (owner_->Chosen(Op::kShortWrite, owner_->writes_)) {
                // With n = 7 only 3 bytes reach the file, since 7 / 2 is 3; the cause is set here
                // directly, and the kWrite counter does not advance for this call.
                file_->Append(data, n / 2);
                owner_->fired_ = owner_->injected_ = true;
                owner_->lastError_ = owner_->errors_[Op::kShortWrite];
                return false;
            }
            // Reached only when no short write fell, so a chosen kWrite failure counts Append
            // calls that were not cut short.
            if (owner_->Fails(Op::kWrite)) return false;
            return file_->Append(data, n);
        }
        // An injected failure short-circuits, so the inner Sync is never called and the data is
        // not made durable.
        bool Sync() override { return !owner_->Fails(Op::kSync) && file_->Sync(); }
        bool Close() override {
            // A failed close still releases the file.
            const bool closed = file_->Close();
            // kClose is counted after the inner close, so the chosen failure only changes the
            // answer.
            return !owner_->Fails(Op::kClose) && closed;
        }
        // Handed to the system platform in CarryAccess, which must see its own file, not this
        // wrapper.
        veskdata::WritableFile* inner() { return file_.get(); }

    private:
        FaultyPlatform* owner_;
        std::unique_ptr<veskdata::WritableFile> file_;
    };

    class Opened : public veskdata::OpenFile {
    public:
        Opened(FaultyPlatform* owner, std::unique_ptr<veskdata::OpenFile> file)
            : owner_(owner), file_(std::move(file)) {}
        const veskdata::FileInfo& Info() const override { return file_->Info(); }
        bool Size(uint64_t* size) override {
            // Not counted as an operation, yet it clears injected_ so that a failed size check
            // reports the system's cause.
            owner_->injected_ = false;
            return file_->Size(size);
        }
        veskdata::ReadResult ReadAll(size_t size, uint8_t* buffer) override {
            if (owner_->Fails(Op::kRead)) return veskdata::ReadResult::kReadFailed;
            return file_->ReadAll(size, buffer);
        }
        bool CopyTo(veskdata::WritableFile* to) override {
            if (owner_->Fails(Op::kCopy)) return false;
            return file_->CopyTo(to);
        }
        bool LinkAs(const veskdata::Folder& folder, const std::string& name) override {
            if (owner_->Fails(Op::kLink)) return false;
            return file_->LinkAs(folder, name);
        }
        std::unique_ptr<veskdata::NameGuard> GuardNames() override {
            if (owner_->Fails(Op::kGuard)) return nullptr;
            return file_->GuardNames();
        }
        std::unique_ptr<veskdata::WritableFile> Overwrite() override {
            if (owner_->Fails(Op::kOverwrite)) return nullptr;
            std::unique_ptr<veskdata::WritableFile> file = file_->Overwrite();
            if (!file) return nullptr;
            // Wrapped like CreateNew's files, so writes through an overwrite count toward writes_
            // and kWrite.
            return std::unique_ptr<veskdata::WritableFile>(new File(owner_, std::move(file)));
        }
        bool Truncate(uint64_t size) override {
            if (owner_->Fails(Op::kTruncate)) return false;
            return file_->Truncate(size);
        }
        bool WriteAt(uint64_t at, const uint8_t* data, size_t n) override {
            if (owner_->Fails(Op::kWriteAt)) return false;
            return file_->WriteAt(at, data, n);
        }
        // kMayWrite answers "no".
        veskdata::Allowed MayWriteNow() override {
            if (owner_->Fails(Op::kMayWrite)) return veskdata::Allowed::kNo;
            return file_->MayWriteNow();
        }
        // kLockByte answers "in use".
        veskdata::LockResult LockByte(uint64_t byte, bool exclusive) override {
            if (owner_->Fails(Op::kLockByte)) return veskdata::LockResult::kInUse;
            return file_->LockByte(byte, exclusive);
        }
        // Neither unlocking nor asking about others' locks is counted or can be made to fail.
        void UnlockByte(uint64_t byte) override { file_->UnlockByte(byte); }
        bool HeldElsewhere(uint64_t byte) override { return file_->HeldElsewhere(byte); }
        const veskdata::OpenFile& inner() const { return *file_; }

    private:
        FaultyPlatform* owner_;
        std::unique_ptr<veskdata::OpenFile> file_;
    };

    // Precondition: file came from this platform's OpenToRead or OpenToWrite, so it is an Opened.
    static const veskdata::OpenFile& Inner(const veskdata::OpenFile& file) {
        return static_cast<const Opened&>(file).inner();
    }
    // Matches an absolute call number: true only on the one call equal to the number stored by
    // FailOn.
    bool Chosen(Op op, int n) const {
        auto it = failAt_.find(op);
        return it != failAt_.end() && it->second == n;
    }
    // Counts a call of op, runs what is to happen before it, and says
    // whether it is to fail.
    bool Fails(Op op) {
        // The before-action runs after the count has moved on but before the failure is decided,
        // so it sees the world just as the n-th call is about to act on it.
        const int n = ++calls_[op];
        auto action = before_.find({op, n});
        if (action != before_.end()) action->second();
        const bool fail = Chosen(op, n);
        // Sticky: once a chosen failure fires, later calls that succeed do not clear it.
        fired_ = fired_ || fail;
        // As every verb does, each call sets the cause afresh: the chosen
        // failure's, or else the system's for the call passed on.
        injected_ = fail;
        if (fail) lastError_ = errors_[op];
        return fail;
    }

    // Borrowed from SystemPlatform(); this class never deletes it.
    veskdata::Platform* base_;
    std::map<Op, int> calls_;
    // Absolute call number at which each op fails; for kShortWrite it is compared with writes_.
    std::map<Op, int> failAt_;
    std::map<Op, veskdata::IoError> errors_;
    // Keyed by op and absolute call number, so each action is run on one call only; an action set
    // again for the same pair replaces the first.
    std::map<std::pair<Op, int>, std::function<void()>> before_;
    bool injected_ = false;
    veskdata::IoError lastError_ = veskdata::IoError::kNone;
    int writes_ = 0;
    veskdata::LocalDateTime clock_{};
    bool fixedClock_ = false;
    bool fired_ = false;
    bool refuseSwaps_ = false;
};
