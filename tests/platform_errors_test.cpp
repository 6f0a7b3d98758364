// Why a verb of the system's platform failed: the cause is set afresh by
// every verb, so that it never tells of an earlier call, and it is each
// thread's own, so that calls on different files in different threads never
// answer with each other's causes.
#include <functional>
#include <future>
#include <thread>

#include "support/library_test.h"

namespace {

using veskdata::IoError;
using veskdata::Platform;

class PlatformErrors : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Write(fixture::Bytes(100, 7));
        ASSERT_TRUE(platform_->Locate(Path("data.vsk"), &where_));
    }
    const veskdata::Folder& folder() const { return *where_.folder; }

    Platform* platform_ = veskdata::SystemPlatform();
    veskdata::Location where_;
};

TEST_F(PlatformErrors, EveryVerbSetsTheCauseAfresh) {
    struct Failing {
        const char* what;
        std::function<bool()> call;  // true when it failed, as it should
        IoError cause;
    } failing[] = {
        {"identify a missing name", [&] {
             veskdata::FileInfo info;
             return !platform_->Identify(folder(), "missing.vsk", false, &info);
         }, IoError::kMissing},
        {"create a new file at a name taken", [&] { return platform_->CreateNew(folder(), "data.vsk") == nullptr; },
         IoError::kExists},
        {"open a missing file to read", [&] { return platform_->OpenToRead(Path("missing.vsk")) == nullptr; },
         IoError::kMissing},
    };
    struct Working {
        const char* what;
        std::function<bool()> call;  // true when it worked
    } working[] = {
        {"identify the file", [&] {
             veskdata::FileInfo info;
             return platform_->Identify(folder(), "data.vsk", false, &info);
         }},
        {"list names", [&] { return platform_->ListNames(folder(), "data").size() == 1; }},
        {"the clock", [&] { return platform_->LocalNow().month >= 1; }},
        {"the size of an open file", [&] {
             std::unique_ptr<veskdata::OpenFile> file = platform_->OpenToRead(Path("data.vsk"));
             uint64_t size = 0;
             return file && file->Size(&size) && size == 100;
         }},
    };
    for (const Failing& f : failing) {
        for (const Working& w : working) {
            ASSERT_TRUE(f.call()) << f.what;
            EXPECT_EQ(platform_->LastError(), f.cause) << f.what;
            ASSERT_TRUE(w.call()) << w.what;
            EXPECT_EQ(platform_->LastError(), IoError::kNone) << f.what << ", then " << w.what;
        }
    }
}

TEST_F(PlatformErrors, EachThreadHasItsOwnCause) {
    veskdata::FileInfo info;
    ASSERT_FALSE(platform_->Identify(folder(), "missing.vsk", false, &info));
    ASSERT_EQ(platform_->LastError(), IoError::kMissing);
    // Another thread starts with no cause, fails for a cause of its own, and
    // leaves this thread's as it was.
    std::thread([&] {
        EXPECT_EQ(platform_->LastError(), IoError::kNone) << "a new thread";
        EXPECT_EQ(platform_->CreateNew(folder(), "data.vsk"), nullptr);
        EXPECT_EQ(platform_->LastError(), IoError::kExists) << "the other thread";
    }).join();
    EXPECT_EQ(platform_->LastError(), IoError::kMissing) << "this thread, after the other failed";

    // Two threads failing over and over at once each read their own cause.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    auto failOver = [&](std::function<bool()> fail, IoError cause) {
        started.wait();
        int wrong = 0;
        for (int i = 0; i < 2000; ++i) {
            if (!fail() || platform_->LastError() != cause) ++wrong;
        }
        return wrong;
    };
    std::future<int> missing = std::async(std::launch::async, failOver, [&] {
        veskdata::FileInfo found;
        return !platform_->Identify(folder(), "missing.vsk", false, &found);
    }, IoError::kMissing);
    std::future<int> taken = std::async(std::launch::async, failOver, [&] {
        return platform_->CreateNew(folder(), "data.vsk") == nullptr;
    }, IoError::kExists);
    go.set_value();
    EXPECT_EQ(missing.get(), 0) << "identify a missing name";
    EXPECT_EQ(taken.get(), 0) << "create at a name taken";
}

}  // namespace
