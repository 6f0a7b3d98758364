// Benchmarks of the library against the floor each operation is measured
// against, in the same run: files of 1, 1,000 and 65,532 records with 20
// colours. Run with ./scripts/bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "VeskData.h"
#include "support/fixture.h"

// ---- heap accounting, for the peak memory of an open ----------------------
namespace {
std::atomic<size_t> g_heapNow{0}, g_heapPeak{0};
void Account(void* p) {
    if (p == nullptr) return;
    const size_t now = g_heapNow += malloc_usable_size(p);
    size_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    Account(p);
    return p;
}
// operator new above takes its memory from malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (p != nullptr) g_heapNow -= malloc_usable_size(p);
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kColors = 20;

std::string Dir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/vesk_bench_XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

// A file of the given number of records, 20 colours, made once per size.
std::string FileOf(int records) {
    const std::string path = Dir() + "/records_" + std::to_string(records) + ".vsk";
    if (access(path.c_str(), F_OK) == 0) return path;
    std::vector<fixture::Color> colors;
    for (int i = 0; i < kColors; ++i) colors.push_back(fixture::Color{"Colour " + std::to_string(i)});
    fixture::File file;
    file.Add(1, fixture::Version(1)).Add(2, fixture::Limits(0, 0, 0, 0)).Add(3, fixture::ColorTable(0, colors));
    for (int i = 0; i < records; ++i) {
        file.Add(4, fixture::Record(static_cast<uint32_t>(i / 12), static_cast<uint32_t>(1 + i % 12),
                                    {i + 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    }
    fixture::WriteFile(path, file.Build());
    return path;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> b;
    int fd = open(path.c_str(), O_RDONLY);
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    b.resize(static_cast<size_t>(size));
    if (read(fd, b.data(), b.size()) != size) std::abort();
    close(fd);
    return b;
}

void Require(bool ok, benchmark::State& state, const char* what) {
    if (!ok) state.SkipWithError(what);
}

// ---- open ----------------------------------------------------------------

void BM_Open(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)));
    const size_t fileSize = ReadWhole(path).size();
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = g_heapNow;
        g_heapPeak = before;
        Require(VeskOpen(path.c_str(), 0) == VESK_OK, state, "open");
        peak = std::max(peak, g_heapPeak - before);
        VeskClose(0);
    }
    state.counters["file_bytes"] = static_cast<double>(fileSize);
    state.counters["peak_heap_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(fileSize);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

// The floor: the same file read with one read into a buffer.
void BM_Open_Floor(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<uint8_t> b = ReadWhole(path);
        benchmark::DoNotOptimize(b.data());
    }
}

// ---- fill ----------------------------------------------------------------

std::string EmptyFile() {
    const std::string path = Dir() + "/empty.vsk";
    std::vector<fixture::Color> colors;
    for (int i = 0; i < kColors; ++i) colors.push_back(fixture::Color{"c" + std::to_string(i)});
    fixture::WriteFile(path, fixture::File().Add(3, fixture::ColorTable(0, colors)).Build());
    return path;
}

void BM_Fill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = EmptyFile();
    int32_t values[kColors];
    for (int i = 0; i < kColors; ++i) values[i] = i + 1;
    for (auto _ : state) {
        state.PauseTiming();
        Require(VeskOpen(path.c_str(), 1) == VESK_OK, state, "open");
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            if (VeskDataSet(i / 12, 1 + i % 12, values) != VESK_OK) state.SkipWithError("set");
        }
        state.PauseTiming();
        VeskClose(0);
        state.ResumeTiming();
    }
    state.counters["ns_per_insert"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The old design, literally: a table searched from the first record and
// reallocated to exactly one more record at every insertion.
struct OldRecord {
    int32_t year, month, values[20];
};
struct OldTable {
    OldRecord* records = nullptr;
    size_t count = 0;
    void Set(int32_t year, int32_t month, const int32_t* values, int colors) {
        for (size_t i = 0; i < count; ++i) {
            if (records[i].year == year && records[i].month == month) {
                std::memcpy(records[i].values, values, sizeof(int32_t) * colors);
                return;
            }
        }
        records = static_cast<OldRecord*>(std::realloc(records, (count + 1) * sizeof(OldRecord)));
        records[count].year = year;
        records[count].month = month;
        std::memcpy(records[count].values, values, sizeof(int32_t) * colors);
        ++count;
    }
    ~OldTable() { std::free(records); }
};

void BM_Fill_OldDesign(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int32_t values[kColors];
    for (int i = 0; i < kColors; ++i) values[i] = i + 1;
    for (auto _ : state) {
        OldTable table;
        for (int i = 0; i < n; ++i) table.Set(i / 12, 1 + i % 12, values, kColors);
        benchmark::DoNotOptimize(table.records);
    }
    state.counters["ns_per_insert"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- get, set and delete on a full table ----------------------------------

class FullTable {
public:
    explicit FullTable(benchmark::State& state) : n_(65532) {
        Require(VeskOpen(FileOf(n_).c_str(), 1) == VESK_OK, state, "open");
    }
    ~FullTable() { VeskClose(0); }
    // Months spread over the whole table.
    std::pair<int32_t, int32_t> Month(uint32_t k) const {
        const int i = static_cast<int>((k * 2654435761u) % static_cast<uint32_t>(n_));
        return {i / 12, 1 + i % 12};
    }

private:
    int n_;
};

void BM_Get(benchmark::State& state) {
    FullTable table(state);
    int32_t values[kColors];
    uint32_t k = 0;
    for (auto _ : state) {
        auto m = table.Month(k++);
        benchmark::DoNotOptimize(VeskDataGet(m.first, m.second, values));
    }
}

void BM_SetExisting(benchmark::State& state) {
    FullTable table(state);
    int32_t values[kColors];
    for (int i = 0; i < kColors; ++i) values[i] = 7;
    uint32_t k = 0;
    for (auto _ : state) {
        auto m = table.Month(k++);
        benchmark::DoNotOptimize(VeskDataSet(m.first, m.second, values));
    }
}

// A delete and the insertion that puts the month back: two operations.
void BM_DeleteAndAddBack(benchmark::State& state) {
    FullTable table(state);
    int32_t values[kColors];
    for (int i = 0; i < kColors; ++i) values[i] = 7;
    uint32_t k = 0;
    for (auto _ : state) {
        auto m = table.Month(k++);
        VeskDataDelete(m.first, m.second);
        VeskDataSet(m.first, m.second, values);
    }
}

// ---- save ----------------------------------------------------------------

void BM_Save(benchmark::State& state) {
    const std::string source = FileOf(static_cast<int>(state.range(0)));
    const std::string path = Dir() + "/save.vsk";
    const std::vector<uint8_t> bytes = ReadWhole(source);
    const int32_t values[kColors] = {99};
    for (auto _ : state) {
        state.PauseTiming();
        fixture::WriteFile(path, bytes);
        Require(VeskOpen(path.c_str(), 1) == VESK_OK, state, "open");
        VeskDataSet(0, 1, values);
        state.ResumeTiming();
        Require(VeskClose(1) == VESK_OK, state, "save");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The floor: copy the old file to the backup and flush it, delete the file,
// write the same number of bytes with one write and flush.
void BM_Save_Floor(benchmark::State& state) {
    const std::string source = FileOf(static_cast<int>(state.range(0)));
    const std::string path = Dir() + "/floor.vsk";
    const std::vector<uint8_t> bytes = ReadWhole(source);
    for (auto _ : state) {
        state.PauseTiming();
        fixture::WriteFile(path, bytes);
        state.ResumeTiming();
        {
            std::vector<uint8_t> old = ReadWhole(path);
            int out = open((path + ".old").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (write(out, old.data(), old.size()) != static_cast<ssize_t>(old.size())) std::abort();
            fsync(out);
            close(out);
        }
        unlink(path.c_str());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0666);
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_Open)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open_Floor)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill_OldDesign)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Get);
BENCHMARK(BM_SetExisting);
BENCHMARK(BM_DeleteAndAddBack);
BENCHMARK(BM_Save)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save_Floor)->Arg(1)->Arg(1000)->Arg(65532)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
