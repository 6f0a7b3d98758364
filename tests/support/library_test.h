// Base fixture for tests that drive the exported functions: a private
// scratch folder, and the process-wide state closed and the system platform
// restored after every test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>
#include <vector>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "VeskData.h"
#include "platform/platform.h"
#include "support/fixture.h"

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        fs::path dir = fs::temp_directory_path() /
                       ("vesk_" + std::string(info->name()) + "_" + std::to_string(random()));
        fs::create_directories(dir);
        dir_ = dir.generic_string();
    }
    void TearDown() override {
        VeskClose(0);
        veskdata::SetPlatformForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The names in a folder (the scratch folder unless given), in UTF-8.
    std::set<std::string> Names(const std::filesystem::path& folder = std::filesystem::path()) const {
        std::set<std::string> names;
        std::error_code error;
        const std::filesystem::path where = folder.empty() ? std::filesystem::u8path(dir_) : folder;
        for (const auto& entry : std::filesystem::directory_iterator(where, error)) {
            names.insert(entry.path().filename().u8string());
        }
        return names;
    }
    // Names the library makes for a while during a save, found in a folder.
    std::set<std::string> TemporaryNames(const std::filesystem::path& folder = std::filesystem::path()) const {
        std::set<std::string> found;
        for (const std::string& name : Names(folder)) {
            if (name.compare(0, 7, ".~vesk-") == 0) found.insert(name);
        }
        return found;
    }

    // The names under which a save kept other programs' files it found at
    // its temporary names.
    std::set<std::string> KeptNames(const std::string& dataName = "data.vsk") const {
        std::set<std::string> found;
        for (const std::string& name : Names(std::filesystem::path())) {
            if (name.compare(0, dataName.size() + 6, dataName + ".kept-") == 0) found.insert(name);
        }
        return found;
    }

    // Writes bytes to a new file of the scratch folder and returns its path;
    // a file of that name goes first, so that no other name of it changes.
    std::string Write(const fixture::Bytes& bytes, const std::string& name = "data.vsk") {
        std::string path = Path(name);
        std::remove(path.c_str());
        fixture::WriteFile(path, bytes);
        return path;
    }

    struct Counts {
        int32_t records = -100, colors = -100;
    };
    static Counts Count() {
        Counts c;
        EXPECT_EQ(VeskCount(&c.records, &c.colors), VESK_OK);
        return c;
    }
    static std::array<int32_t, 4> Limit() {
        std::array<int32_t, 4> l{-100, -100, -100, -100};
        EXPECT_EQ(VeskLimit(&l[0], &l[1], &l[2], &l[3]), VESK_OK);
        return l;
    }
    static std::vector<int32_t> Get(int32_t year, int32_t month) {
        std::vector<int32_t> v(20, -100);
        EXPECT_EQ(VeskDataGet(year, month, v.data()), VESK_OK);
        v.resize(static_cast<size_t>(Count().colors));
        return v;
    }

    std::string dir_;
};
