// An in-memory file system with power cuts, after LevelDB's fault-injection
// environment: every file's content and every folder's names exist in two
// versions, the current one and the durable one. A file's Sync makes its
// content durable, SyncFolder makes the names of a folder durable, and a
// power cut throws away everything that was not made durable. A cut can be
// set to fall after a given number of operations: that operation and all
// after it fail, as if the machine had stopped there.
//
// A file written over in place is the one exception, and the worst case:
// what was written into it before the cut stays, part new over part old,
// as a disk may keep it, and a write the cut falls on stores half its bytes.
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
    // Saves from now on cannot give a new file the data file's owner, as
    // for a user who is not its owner: the file is written in place.
    void OwnerCannotBeGiven() { ownerCannotBeGiven_ = true; }
    // Swaps no names, as FUSE and network file systems.
    void NoSwaps() { noSwaps_ = true; }

    // The cut falls on the operation after the next n ones.
    void CutAfter(int n) { left_ = n; }
    // True when the cut fell, ending the operations.
    bool CutFell() const { return cut_; }
    // The machine comes back: only what was durable remains, and what was
    // written in place.
    void PowerCut() {
        names_ = durableNames_;
        for (auto& kv : names_) {
            if (!kv.second->inPlace) kv.second->data = kv.second->durable;
            kv.second->inPlace = false;
        }
        cut_ = false;
        left_ = -1;
    }

    veskdata::IoError LastError() const override { return lastError_; }

    bool Locate(const std::string& path, veskdata::Location* where) override {
        if (!Step()) return false;
        const size_t slash = path.find_last_of('/');
        where->folder = std::make_shared<Folder>(slash == std::string::npos ? "." : path.substr(0, slash));
        where->name = path.substr(slash + 1);
        where->targetFolder = where->folder;
        where->targetName = where->name;
        return true;
    }
    bool Identify(const veskdata::Folder& folder, const std::string& name, bool, veskdata::FileInfo* info) override {
        if (!Step() || !Has(folder.FullName(name))) return false;
        *info = InfoOf(*names_[folder.FullName(name)]);
        return true;
    }
    std::vector<std::string> ListNames(const veskdata::Folder& folder, const std::string& prefix) override {
        std::vector<std::string> found;
        if (!Step()) return found;
        for (const auto& kv : names_) {
            if (FolderOf(kv.first) != folder.Path()) continue;
            const std::string name = kv.first.substr(folder.Path().size() + 1);
            if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
        }
        return found;
    }
    std::unique_ptr<veskdata::OpenFile> OpenToRead(const std::string& path) override {
        if (!Step() || !Has(path)) return nullptr;
        return std::unique_ptr<veskdata::OpenFile>(new Opened(this, names_[path]));
    }
    veskdata::LockResult OpenToWrite(const veskdata::Folder& folder, const std::string& name, uint64_t,
                                     std::unique_ptr<veskdata::OpenFile>* file) override {
        if (!Step() || !Has(folder.FullName(name))) return veskdata::LockResult::kFailed;
        file->reset(new Opened(this, names_[folder.FullName(name)]));
        return veskdata::LockResult::kLocked;
    }
    veskdata::Allowed MayChangeNames(const veskdata::Folder&) override { return veskdata::Allowed::kYes; }
    veskdata::Allowed MayReplace(const veskdata::Folder&, const std::string&) override {
        return veskdata::Allowed::kYes;
    }
    std::unique_ptr<veskdata::WritableFile> CreateNew(const veskdata::Folder& folder,
                                                      const std::string& name) override {
        if (!Step() || Has(folder.FullName(name))) return nullptr;
        auto inode = std::make_shared<Inode>();
        inode->number = ++lastInode_;
        names_[folder.FullName(name)] = inode;
        return std::unique_ptr<veskdata::WritableFile>(new File(this, inode, false));
    }
    bool CarryAccess(const veskdata::OpenFile&, veskdata::WritableFile*, veskdata::Owner owner) override {
        if (!Step()) return false;
        if (ownerCannotBeGiven_ && owner == veskdata::Owner::kKeep) {
            lastError_ = veskdata::IoError::kNoPermission;
            return false;
        }
        return true;
    }
    bool Rename(const veskdata::Folder& from, const std::string& fromName, const veskdata::Folder& to,
                const std::string& toName, const std::string&) override {
        const std::string source = from.FullName(fromName), target = to.FullName(toName);
        if (!Step() || !Has(source)) return false;
        // As POSIX has it: between two names of one file, nothing happens.
        if (Has(target) && names_[target] == names_[source]) return true;
        names_[target] = names_[source];
        names_.erase(source);
        return true;
    }
    bool RenameToNew(const veskdata::Folder& from, const std::string& fromName, const veskdata::Folder& to,
                     const std::string& toName) override {
        const std::string source = from.FullName(fromName), target = to.FullName(toName);
        if (!Step() || !Has(source)) return false;
        if (Has(target)) {
            lastError_ = veskdata::IoError::kExists;
            return false;
        }
        names_[target] = names_[source];
        names_.erase(source);
        return true;
    }
    veskdata::Swap SwapNames(const veskdata::Folder& a, const std::string& aName, const veskdata::Folder& b,
                             const std::string& bName) override {
        const std::string first = a.FullName(aName), second = b.FullName(bName);
        if (!Step() || !Has(first) || !Has(second)) return veskdata::Swap::kFailed;
        if (noSwaps_) return veskdata::Swap::kNotOffered;
        std::swap(names_[first], names_[second]);
        return veskdata::Swap::kDone;
    }
    veskdata::Exchange ReplaceOpened(const veskdata::Folder& folder, const std::string& fresh, const std::string& name,
                                     const veskdata::OpenFile& opened, const std::string&) override {
        const std::string source = folder.FullName(fresh), target = folder.FullName(name);
        if (!Step() || !Has(source)) return veskdata::Exchange::kFailed;
        if (noSwaps_) return veskdata::Exchange::kNoSwap;
        if (!Has(target) || names_[target] != static_cast<const Opened&>(opened).inode()) {
            return veskdata::Exchange::kReplaced;
        }
        names_[target] = names_[source];
        names_.erase(source);
        return veskdata::Exchange::kDone;
    }
    bool Remove(const veskdata::Folder& folder, const std::string& name) override {
        if (!Step() || !Has(folder.FullName(name))) return false;
        names_.erase(folder.FullName(name));
        return true;
    }
    bool SyncFolder(const veskdata::Folder& folder) override {
        if (!Step()) return false;
        for (auto it = durableNames_.begin(); it != durableNames_.end();) {
            it = FolderOf(it->first) == folder.Path() ? durableNames_.erase(it) : std::next(it);
        }
        for (const auto& kv : names_) {
            if (FolderOf(kv.first) == folder.Path()) durableNames_[kv.first] = kv.second;
        }
        return true;
    }
    uint64_t UniqueNumber() override { return ++unique_; }
    veskdata::LocalDateTime LocalNow() override { return veskdata::LocalDateTime{2000, 3, 1, 0, 0, 1}; }

private:
    struct Inode {
        uint64_t number = 0;
        Bytes data, durable;
        bool inPlace = false;  // written over in place since its last sync
    };
    class Folder : public veskdata::Folder {
    public:
        explicit Folder(std::string path) : path_(std::move(path)) {}
        const std::string& Path() const override { return path_; }
        std::string FullName(const std::string& name) const override { return path_ + "/" + name; }
        bool CanHoldName(const std::string& name) const override { return name.size() <= 255; }

    private:
        std::string path_;
    };
    class File : public veskdata::WritableFile {
    public:
        File(PowerCutPlatform* owner, std::shared_ptr<Inode> inode, bool inPlace)
            : owner_(owner), inode_(std::move(inode)), inPlace_(inPlace) {}
        bool Append(const uint8_t* data, size_t n) override {
            if (!owner_->Step()) {
                if (inPlace_ && owner_->fellNow_) Store(data, n / 2);
                return false;
            }
            if (inPlace_) {
                Store(data, n);
            } else {
                inode_->data.insert(inode_->data.end(), data, data + n);
            }
            return true;
        }
        bool Sync() override {
            if (!owner_->Step()) return false;
            inode_->durable = inode_->data;
            inode_->inPlace = false;
            return true;
        }
        bool Close() override { return owner_->Step(); }

    private:
        void Store(const uint8_t* data, size_t n) {
            inode_->inPlace = true;
            if (inode_->data.size() < at_ + n) inode_->data.resize(at_ + n);
            std::copy(data, data + n, inode_->data.begin() + static_cast<std::ptrdiff_t>(at_));
            at_ += n;
        }
        PowerCutPlatform* owner_;
        std::shared_ptr<Inode> inode_;
        bool inPlace_;
        size_t at_ = 0;
    };
    class Opened : public veskdata::OpenFile {
    public:
        Opened(PowerCutPlatform* owner, std::shared_ptr<Inode> inode)
            : owner_(owner), inode_(std::move(inode)), info_(InfoOf(*inode_)) {}
        const veskdata::FileInfo& Info() const override { return info_; }
        bool Size(uint64_t* size) override {
            if (!owner_->Step()) return false;
            *size = inode_->data.size();
            return true;
        }
        veskdata::ReadResult ReadAll(size_t size, uint8_t* buffer) override {
            if (!owner_->Step()) return veskdata::ReadResult::kReadFailed;
            if (inode_->data.size() != size) return veskdata::ReadResult::kChanged;
            std::copy(inode_->data.begin(), inode_->data.end(), buffer);
            return veskdata::ReadResult::kOk;
        }
        bool CopyTo(veskdata::WritableFile* to) override {
            if (!owner_->Step()) return false;
            const Bytes data = inode_->data;
            return to->Append(data.data(), data.size());
        }
        bool LinkAs(const veskdata::Folder& folder, const std::string& name) override {
            if (!owner_->Step() || owner_->Has(folder.FullName(name))) return false;
            owner_->names_[folder.FullName(name)] = inode_;
            return true;
        }
        // Holds no name and writes nothing, so no cut falls on it.
        std::unique_ptr<veskdata::NameGuard> GuardNames() override {
            return std::unique_ptr<veskdata::NameGuard>(new veskdata::NameGuard);
        }
        std::unique_ptr<veskdata::WritableFile> Overwrite() override {
            if (!owner_->Step()) return nullptr;
            return std::unique_ptr<veskdata::WritableFile>(new File(owner_, inode_, true));
        }
        bool Truncate(uint64_t size) override {
            if (!owner_->Step()) return false;
            inode_->inPlace = true;
            inode_->data.resize(static_cast<size_t>(size));
            return true;
        }
        // In place, as Overwrite: a cut keeps what was written before it,
        // and half of the write it falls on.
        bool WriteAt(uint64_t at, const uint8_t* data, size_t n) override {
            const bool stepped = owner_->Step();
            if (!stepped && !owner_->fellNow_) return false;
            const size_t stored = stepped ? n : n / 2;
            inode_->inPlace = true;
            if (inode_->data.size() < at + stored) inode_->data.resize(static_cast<size_t>(at + stored));
            std::copy(data, data + stored, inode_->data.begin() + static_cast<std::ptrdiff_t>(at));
            return stepped;
        }
        veskdata::Allowed MayWriteNow() override { return veskdata::Allowed::kYes; }
        // One process: no other handle's locks to meet.
        veskdata::LockResult LockByte(uint64_t, bool) override { return veskdata::LockResult::kNoLocks; }
        void UnlockByte(uint64_t) override {}
        bool HeldElsewhere(uint64_t) override { return false; }
        const std::shared_ptr<Inode>& inode() const { return inode_; }

    private:
        PowerCutPlatform* owner_;
        std::shared_ptr<Inode> inode_;
        veskdata::FileInfo info_;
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
        lastError_ = veskdata::IoError::kOther;
        fellNow_ = false;
        if (cut_) return false;
        if (left_ == 0) {
            cut_ = fellNow_ = true;
            return false;
        }
        if (left_ > 0) --left_;
        return true;
    }

    std::map<std::string, std::shared_ptr<Inode>> names_, durableNames_;
    uint64_t lastInode_ = 0;
    uint64_t unique_ = 0;
    int left_ = -1;
    bool cut_ = false;
    bool fellNow_ = false;  // the cut fell on the last operation
    bool ownerCannotBeGiven_ = false;
    bool noSwaps_ = false;
    veskdata::IoError lastError_ = veskdata::IoError::kOther;
};
