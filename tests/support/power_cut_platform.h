// An in-memory file system with power cuts, after LevelDB's fault-injection
// environment: every file's content and every folder's names exist in two
// versions, the current one and the durable one. A file's Sync makes its
// content durable, SyncFolderOf makes the names of a folder durable, and a
// power cut throws away everything that was not made durable. A cut can be
// set to fall after a given number of operations: that operation and all
// after it fail, as if the machine had stopped there.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

class PowerCutPlatform : public veskdata::Platform {
public:
    using Bytes = std::vector<uint8_t>;

    // A file that exists durably, as one made long before.
    void Put(const std::string& name, const Bytes& bytes) {
        auto inode = std::make_shared<Inode>();
        inode->number = ++lastInode_;
        inode->data = inode->durable = bytes;
        names_[name] = inode;
        durableNames_[name] = inode;
    }
    bool Has(const std::string& name) const { return names_.count(name) > 0; }
    Bytes Get(const std::string& name) const { return names_.at(name)->data; }
    std::set<std::string> Names() const {
        std::set<std::string> all;
        for (const auto& kv : names_) all.insert(kv.first);
        return all;
    }

    // The cut falls on the operation after the next n ones.
    void CutAfter(int n) { left_ = n; }
    // True when the cut fell, ending the operations.
    bool CutFell() const { return cut_; }
    // The machine comes back: only what was durable remains.
    void PowerCut() {
        names_ = durableNames_;
        for (auto& kv : names_) kv.second->data = kv.second->durable;
        cut_ = false;
        left_ = -1;
    }

    veskdata::IoError LastError() const override { return veskdata::IoError::kOther; }
    veskdata::Writable CanWrite(const std::string&) override { return veskdata::Writable::kYes; }
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        if (!Step() || !Has(path)) return false;
        *size = names_[path]->data.size();
        return true;
    }
    veskdata::ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        if (!Step() || !Has(path)) return veskdata::ReadResult::kOpenFailed;
        const Bytes& data = names_[path]->data;
        if (data.size() != size) return veskdata::ReadResult::kChanged;
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size), buffer);
        return veskdata::ReadResult::kOk;
    }
    veskdata::LockResult LockFile(const std::string& path, uint64_t,
                                  std::unique_ptr<veskdata::FileLock>* lock) override {
        if (!Step() || !Has(path)) return veskdata::LockResult::kFailed;
        lock->reset(new Lock(InfoOf(*names_[path])));
        return veskdata::LockResult::kLocked;
    }
    bool Identify(const std::string& path, veskdata::FileInfo* info) override {
        if (!Step() || !Has(path)) return false;
        *info = InfoOf(*names_[path]);
        return true;
    }
    bool Resolve(const std::string& path, std::string* target, veskdata::FileInfo* info) override {
        if (!Identify(path, info)) return false;
        *target = path;
        return true;
    }
    std::unique_ptr<veskdata::WritableFile> CreateNew(const std::string& path, const std::string&) override {
        if (!Step() || Has(path)) return nullptr;
        auto inode = std::make_shared<Inode>();
        inode->number = ++lastInode_;
        names_[path] = inode;
        return std::unique_ptr<veskdata::WritableFile>(new File(this, inode));
    }
    bool CopyContents(const std::string& from, veskdata::WritableFile* to) override {
        if (!Step() || !Has(from)) return false;
        const Bytes data = names_[from]->data;
        return to->Append(data.data(), data.size());
    }
    bool Link(const std::string& existing, const std::string& name) override {
        if (!Step() || !Has(existing) || Has(name)) return false;
        names_[name] = names_[existing];
        return true;
    }
    bool Rename(const std::string& from, const std::string& to) override {
        if (!Step() || !Has(from)) return false;
        // As POSIX has it: between two names of one file, nothing happens.
        if (Has(to) && names_[to] == names_[from]) return true;
        names_[to] = names_[from];
        names_.erase(from);
        return true;
    }
    bool Replace(const std::string& replacement, const std::string& target) override {
        if (!Step() || !Has(replacement)) return false;
        names_[target] = names_[replacement];
        names_.erase(replacement);
        return true;
    }
    bool Remove(const std::string& path) override {
        if (!Step() || !Has(path)) return false;
        names_.erase(path);
        return true;
    }
    bool SyncFolderOf(const std::string& path) override {
        if (!Step()) return false;
        const std::string folder = FolderOf(path);
        for (auto it = durableNames_.begin(); it != durableNames_.end();) {
            it = FolderOf(it->first) == folder ? durableNames_.erase(it) : std::next(it);
        }
        for (const auto& kv : names_) {
            if (FolderOf(kv.first) == folder) durableNames_[kv.first] = kv.second;
        }
        return true;
    }
    veskdata::LocalDateTime LocalNow() override { return veskdata::LocalDateTime{2000, 3, 1, 0, 0, 1}; }

private:
    struct Inode {
        uint64_t number = 0;
        Bytes data, durable;
    };
    class Lock : public veskdata::FileLock {
    public:
        explicit Lock(const veskdata::FileInfo& info) : info_(info) {}
        const veskdata::FileInfo& Locked() const override { return info_; }

    private:
        veskdata::FileInfo info_;
    };
    class File : public veskdata::WritableFile {
    public:
        File(PowerCutPlatform* owner, std::shared_ptr<Inode> inode) : owner_(owner), inode_(std::move(inode)) {}
        bool Append(const uint8_t* data, size_t n) override {
            if (!owner_->Step()) return false;
            inode_->data.insert(inode_->data.end(), data, data + n);
            return true;
        }
        bool Sync() override {
            if (!owner_->Step()) return false;
            inode_->durable = inode_->data;
            return true;
        }
        bool Close() override { return owner_->Step(); }

    private:
        PowerCutPlatform* owner_;
        std::shared_ptr<Inode> inode_;
    };

    static veskdata::FileInfo InfoOf(const Inode& inode) {
        veskdata::FileInfo info;
        info.device = 1;
        info.file = inode.number;
        info.size = inode.data.size();
        return info;
    }
    static std::string FolderOf(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? "." : path.substr(0, slash);
    }
    // One more operation, unless the cut has fallen or falls now.
    bool Step() {
        if (cut_) return false;
        if (left_ == 0) {
            cut_ = true;
            return false;
        }
        if (left_ > 0) --left_;
        return true;
    }

    std::map<std::string, std::shared_ptr<Inode>> names_, durableNames_;
    uint64_t lastInode_ = 0;
    int left_ = -1;
    bool cut_ = false;
};
