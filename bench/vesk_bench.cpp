// Benchmarks of the library beside what each operation is measured against,
// in the same run: the machine's floor (one read, one write and flush) and
// the literal design (a table grown by one record per insert and searched
// from the start). Files hold 20 colours; the largest, 65,532 records, is the
// most the format holds (6.0 MB). Months come in several patterns, one of
// them built against the hash index this library used before. Run with
// ./scripts/bench, which prints every ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "VeskData.h"
#include "platform/block_memory.h"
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
void* operator new[](size_t n) { return operator new(n); }
// operator new above takes its memory from malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (p != nullptr) g_heapNow -= malloc_usable_size(p);
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kColors = 20;
constexpr int kFull = 65532;  // with a version, a limits and a colour table section: 65,535

using Month = std::pair<int32_t, int32_t>;

// ---- patterns of months -----------------------------------------------------

// The inverse of an odd number modulo 2^16.
uint32_t Inverse16(uint32_t a) {
    uint32_t x = 1;
    for (int i = 0; i < 5; ++i) x = x * (2 - a * x);
    return x & 0xFFFF;
}

// n months of the pattern, in file order.
std::vector<Month> Pattern(int pattern, int n) {
    std::vector<Month> months;
    for (int i = 0; i < n; ++i) {
        const int32_t m = 1 + i % 12, k = i / 12;
        int32_t year = 0;
        switch (pattern) {
        case 0: year = k; break;  // consecutive
        case 1:
            // Against the former hash index: it placed year y's group by the
            // top bits of (y * 0x79B1) mod 2^16, so the years whose products
            // are 0, 1, 2, ... share one run of neighbouring slots.
            year = static_cast<int32_t>((static_cast<uint32_t>(k) * Inverse16(0x79B1)) & 0xFFFF);
            break;
        case 2: year = static_cast<int32_t>((static_cast<uint32_t>(k) * 4099u) & 0xFFFF); break;  // a stride
        case 3: year = static_cast<int32_t>((static_cast<uint32_t>(k) << 3) & 0xFFFF); break;    // high bits only
        case 4: year = 2000; break;  // one year over and over: each month 5,461 times
        }
        months.emplace_back(year, m);
    }
    return months;
}
const char* const kPatternNames[] = {"consecutive", "against_hash", "stride", "high_bits", "one_year"};
constexpr int kPatterns = 5;

// A scratch folder of this process's own, removed at exit.
std::string Dir() {
    static const std::string* dir = [] {
        char pattern[] = "/tmp/vesk_bench_XXXXXX";
        auto* d = new std::string(mkdtemp(pattern));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Dir(), ignored);
        });
        return d;
    }();
    return *dir;
}

std::vector<int32_t> ValuesFor(int i) {
    std::vector<int32_t> v(kColors);
    for (int c = 0; c < kColors; ++c) v[static_cast<size_t>(c)] = i + c + 1;
    return v;
}

// A file of the first n months of a pattern, made once.
std::string FileOf(int n, int pattern = 0) {
    const std::string path = Dir() + "/p" + std::to_string(pattern) + "_" + std::to_string(n) + ".vsk";
    if (access(path.c_str(), F_OK) == 0) return path;
    std::vector<fixture::Color> colors;
    for (int i = 0; i < kColors; ++i) colors.push_back(fixture::Color{"Colour " + std::to_string(i)});
    fixture::File file;
    file.Add(1, fixture::Version(1)).Add(2, fixture::Limits(0, 0, 0, 0)).Add(3, fixture::ColorTable(0, colors));
    const std::vector<Month> months = Pattern(pattern, n);
    for (int i = 0; i < n; ++i) {
        const std::vector<int32_t> v = ValuesFor(i);
        fixture::Bytes body;
        fixture::PutBE16(body, static_cast<uint32_t>(months[static_cast<size_t>(i)].first));
        fixture::PutBE16(body, static_cast<uint32_t>(months[static_cast<size_t>(i)].second));
        for (int32_t x : v) fixture::PutBE32(body, static_cast<uint32_t>(x));
        file.Add(4, body);
    }
    fixture::WriteFile(path, file.Build());
    return path;
}

std::string EmptyFile() {
    const std::string path = Dir() + "/empty.vsk";
    std::vector<fixture::Color> colors;
    for (int i = 0; i < kColors; ++i) colors.push_back(fixture::Color{"c" + std::to_string(i)});
    fixture::WriteFile(path, fixture::File().Add(3, fixture::ColorTable(0, colors)).Build());
    return path;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> b;
    const int fd = open(path.c_str(), O_RDONLY);
    const off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    b.resize(static_cast<size_t>(size));
    if (read(fd, b.data(), b.size()) != size) std::abort();
    close(fd);
    return b;
}

void Require(bool ok, benchmark::State& state, const char* what) {
    if (!ok) state.SkipWithError(what);
}

// ---- the literal design -----------------------------------------------------

// Records of 20 values, found by a scan from the first, the table grown to
// exactly one more record at every insert.
struct LiteralRecord {
    int32_t year, month, values[20];
};
struct LiteralTable {
    LiteralRecord* records = nullptr;
    size_t count = 0;
    ~LiteralTable() { std::free(records); }
    size_t Find(int32_t year, int32_t month) const {
        for (size_t i = 0; i < count; ++i) {
            if (records[i].year == year && records[i].month == month) return i;
        }
        return count;
    }
    void Set(int32_t year, int32_t month, const int32_t* values) {
        const size_t at = Find(year, month);
        if (at < count) {
            std::memcpy(records[at].values, values, sizeof(int32_t) * kColors);
            return;
        }
        records = static_cast<LiteralRecord*>(std::realloc(records, (count + 1) * sizeof(LiteralRecord)));
        records[count].year = year;
        records[count].month = month;
        std::memcpy(records[count].values, values, sizeof(int32_t) * kColors);
        ++count;
    }
    void Delete(int32_t year, int32_t month) {
        const size_t at = Find(year, month);
        if (at == count) return;
        records[at] = records[count - 1];
        --count;
    }
};

uint32_t BE16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t BE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The literal open: one read, the record table allocated once, every record
// copied into it with its values, the limits widened.
void LiteralOpen(const std::string& path, LiteralTable* table) {
    const std::vector<uint8_t> b = ReadWhole(path);
    const size_t n = BE16(&b[76]);
    table->records = static_cast<LiteralRecord*>(std::malloc(n * sizeof(LiteralRecord)));
    int colors = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* e = &b[78 + 8 * k];
        if ((e[4] & 15) == 3) colors = static_cast<int>(BE16(&b[BE32(e) + 2]));
    }
    int32_t minY = 9999, minM = 12, maxY = 0, maxM = 1;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* e = &b[78 + 8 * k];
        if ((e[4] & 15) != 4) continue;
        const uint8_t* body = &b[BE32(e)];
        LiteralRecord& r = table->records[table->count++];
        r.year = static_cast<int32_t>(BE16(body));
        r.month = static_cast<int32_t>(BE16(body + 2));
        for (int i = 0; i < colors; ++i) r.values[i] = static_cast<int32_t>(BE32(body + 4 + 4 * i));
        if (r.year < minY || (r.year == minY && r.month < minM)) minY = r.year, minM = r.month;
        if (r.year > maxY || (r.year == maxY && r.month > maxM)) maxY = r.year, maxM = r.month;
    }
    benchmark::DoNotOptimize(minY + minM + maxY + maxM);
}

// ---- open ------------------------------------------------------------------

void BM_Open(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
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
}

// An open and the first lookup, which builds the month index.
void BM_OpenAndLookup(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int32_t values[kColors];
    for (auto _ : state) {
        Require(VeskOpen(path.c_str(), 0) == VESK_OK, state, "open");
        Require(VeskDataGet(0, 1, values) == VESK_OK, state, "get");
        VeskClose(0);
    }
}

// The floor: the file read with one read into a fresh buffer.
void BM_Open_Floor(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        std::unique_ptr<uint8_t[]> b(new uint8_t[static_cast<size_t>(size)]);
        if (read(fd, b.get(), static_cast<size_t>(size)) != size) std::abort();
        close(fd);
        benchmark::DoNotOptimize(b.get());
    }
}

void BM_Open_Literal(benchmark::State& state) {
    const std::string path = FileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LiteralTable table;
        LiteralOpen(path, &table);
        benchmark::DoNotOptimize(table.records);
    }
}

// ---- fill and delete-all ------------------------------------------------------

void BM_Fill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Month> months = Pattern(static_cast<int>(state.range(1)), n);
    const std::string path = EmptyFile();
    const std::vector<int32_t> values = ValuesFor(0);
    for (auto _ : state) {
        state.PauseTiming();
        Require(VeskOpen(path.c_str(), 1) == VESK_OK, state, "open");
        state.ResumeTiming();
        for (const Month& m : months) {
            if (VeskDataSet(m.first, m.second, values.data()) != VESK_OK) state.SkipWithError("set");
        }
        state.PauseTiming();
        VeskClose(0);
        state.ResumeTiming();
    }
    state.counters["ns_per_insert"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DeleteAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int pattern = static_cast<int>(state.range(1));
    const std::string path = FileOf(n, pattern);
    const std::vector<Month> months = Pattern(pattern, n);
    int32_t records = 0, colors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Require(VeskOpen(path.c_str(), 1) == VESK_OK, state, "open");
        int32_t values[kColors];
        VeskDataGet(0, 1, values);  // the index is built before the clock runs
        state.ResumeTiming();
        for (const Month& m : months) VeskDataDelete(m.first, m.second);
        state.PauseTiming();
        VeskCount(&records, &colors);
        Require(records == 0, state, "a month was left");
        VeskClose(0);
        state.ResumeTiming();
    }
}

// ---- in a fresh process --------------------------------------------------------

// The benchmark program started anew with a task; what it prints on its
// standard output, as a number.
double InFreshProcess(const std::string& task) {
    std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' " + task;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    double result = -1;
    if (std::fscanf(child, "%lf", &result) != 1) result = -1;
    if (pclose(child) != 0) result = -1;
    return result;
}

// A field of /proc/self/status, in KiB.
size_t StatusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, length) == 0) kib = std::strtoul(line + length + 1, nullptr, 10);
    }
    std::fclose(f);
    return kib;
}

// Child tasks, run by main before any benchmark: the seconds a fill of n
// consecutive months takes in this new process (the library's, or the
// literal design's), or the resident memory an open adds, per file byte.
int ChildTask(int argc, char** argv) {
    const std::string task = argv[1];
    if (task == "--fresh-fill" && argc == 4) {
        const int n = std::atoi(argv[2]);
        const bool literal = std::string(argv[3]) == "literal";
        const std::vector<Month> months = Pattern(0, n);
        const std::vector<int32_t> values = ValuesFor(0);
        const std::string path = EmptyFile();
        LiteralTable table;
        if (!literal && VeskOpen(path.c_str(), 1) != VESK_OK) return 2;
        const auto start = std::chrono::steady_clock::now();
        for (const Month& m : months) {
            if (literal) {
                table.Set(m.first, m.second, values.data());
            } else if (VeskDataSet(m.first, m.second, values.data()) != VESK_OK) {
                return 3;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(table.records);
        std::printf("%.9f\n", seconds);
        return 0;
    }
    if (task == "--fresh-touch" && argc == 3) {
        // The floor of a fill: writing the bytes of n records to new memory
        // from the system, in large pages where it offers them.
        const size_t bytes = static_cast<size_t>(std::atoi(argv[2])) * (4 + 4 * kColors);
        const auto start = std::chrono::steady_clock::now();
        uint8_t* p = static_cast<uint8_t*>(veskdata::AllocateBlock(bytes, true));
        if (p == nullptr) return 2;
        for (size_t at = 0; at < bytes; at += 4 + 4 * kColors) std::memset(p + at, 1, 4 + 4 * kColors);
        benchmark::DoNotOptimize(p);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        veskdata::FreeBlock(p, bytes, true);
        std::printf("%.9f\n", seconds);
        return 0;
    }
    if (task == "--fresh-open-memory" && argc == 3) {
        const std::string path = argv[2];
        const size_t fileSize = ReadWhole(path).size();
        const size_t before = StatusKiB("VmRSS:");
        if (VeskOpen(path.c_str(), 0) != VESK_OK) return 2;
        const size_t peak = StatusKiB("VmHWM:");
        std::printf("%.6f\n", static_cast<double>(peak - before) * 1024.0 / static_cast<double>(fileSize));
        return 0;
    }
    return -1;
}

// range(1): 0 the library, 1 the literal design, 2 the floor (touching as
// many bytes of new memory as the records take). Each iteration is the
// median of five fresh processes (one for the literal design, which takes
// seconds): on a shared machine a first touch of memory now and then costs
// ten times the usual, and a mean would report those runs.
void BM_FreshFill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string count = std::to_string(n);
    const std::string task = state.range(1) == 2 ? "--fresh-touch " + count
                             : state.range(1) == 1 ? "--fresh-fill " + count + " literal"
                                                   : "--fresh-fill " + count + " library";
    const int runs = state.range(1) == 1 ? 1 : 5;
    for (auto _ : state) {
        std::vector<double> seconds;
        for (int i = 0; i < runs; ++i) {
            seconds.push_back(InFreshProcess(task));
            Require(seconds.back() >= 0, state, "child");
        }
        std::sort(seconds.begin(), seconds.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
    }
    state.counters["ns_per_insert"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FreshOpenMemory(benchmark::State& state) {
    const std::string path = FileOf(kFull);
    double ratio = 0;
    for (auto _ : state) ratio = InFreshProcess("--fresh-open-memory '" + path + "'");
    state.counters["rss_added_per_file_byte"] = ratio;
}

// ---- get, set and delete on a full table ------------------------------------

class FullTable {
public:
    explicit FullTable(benchmark::State& state) {
        Require(VeskOpen(FileOf(kFull).c_str(), 1) == VESK_OK, state, "open");
    }
    ~FullTable() { VeskClose(0); }
    // Months spread over the whole table.
    static Month At(uint32_t k) {
        const int i = static_cast<int>((k * 2654435761u) % static_cast<uint32_t>(kFull));
        return {i / 12, 1 + i % 12};
    }
};

void BM_Get(benchmark::State& state) {
    FullTable table(state);
    int32_t values[kColors];
    uint32_t k = 0;
    for (auto _ : state) {
        const Month m = FullTable::At(k++);
        benchmark::DoNotOptimize(VeskDataGet(m.first, m.second, values));
    }
}

// Each thread reads a file of its own through a handle: the calls per second
// of n threads against one thread's tell whether files held at once share
// anything while they are read. Months spread over a full file (a miss in
// the caches each), or the twelve months of a file of one year (no miss:
// the calls alone).
void BM_GetInParallel(benchmark::State& state) {
    const bool full = state.range(0) == 0;
    const std::string path =
        Dir() + "/parallel" + std::to_string(state.range(0)) + "_" + std::to_string(state.thread_index()) + ".vsk";
    if (access(path.c_str(), F_OK) != 0) {
        const std::vector<uint8_t> bytes = ReadWhole(FileOf(full ? kFull : 12));
        fixture::WriteFile(path, fixture::Bytes(bytes.begin(), bytes.end()));
    }
    VeskFile* file = nullptr;
    Require(VeskFileOpen(path.c_str(), 0, &file) == VESK_OK, state, "open");
    int32_t values[kColors];
    const auto month = [full](uint32_t k) { return full ? FullTable::At(k) : Month{0, 1 + static_cast<int>(k % 12)}; };
    // Every month read once first: the index is built and its pages are in.
    for (uint32_t k = 0; k < static_cast<uint32_t>(kFull); ++k) {
        const Month m = month(k);
        VeskFileDataGet(file, m.first, m.second, values, kColors);
    }
    uint32_t k = 0;
    for (auto _ : state) {
        const Month m = month(k++);
        benchmark::DoNotOptimize(VeskFileDataGet(file, m.first, m.second, values, kColors));
    }
    state.SetItemsProcessed(state.iterations());
    VeskFileClose(file, 0);
}

void BM_SetExisting(benchmark::State& state) {
    FullTable table(state);
    const std::vector<int32_t> values = ValuesFor(7);
    uint32_t k = 0;
    for (auto _ : state) {
        const Month m = FullTable::At(k++);
        benchmark::DoNotOptimize(VeskDataSet(m.first, m.second, values.data()));
    }
}

// A delete and the insert that puts the month back: two operations.
void BM_DeleteAndAddBack(benchmark::State& state) {
    FullTable table(state);
    const std::vector<int32_t> values = ValuesFor(7);
    uint32_t k = 0;
    for (auto _ : state) {
        const Month m = FullTable::At(k++);
        VeskDataDelete(m.first, m.second);
        VeskDataSet(m.first, m.second, values.data());
    }
}

// ---- save --------------------------------------------------------------------

// What the saves below and their floors do: bytes written with one write
// into path (made new with O_EXCL, or cut with O_TRUNC) and pushed to
// stable storage.
void WriteAndSync(const std::string& path, const std::vector<uint8_t>& bytes, int how) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | how, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    fsync(fd);
    close(fd);
}

// A folder's name changes pushed to stable storage.
void SyncFolder(const std::string& dir) {
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    fsync(folder);
    close(folder);
}

void BM_Save(benchmark::State& state) {
    const std::string source = FileOf(static_cast<int>(state.range(0)));
    const std::string path = Dir() + "/save.vsk";
    const std::vector<uint8_t> bytes = ReadWhole(source);
    const std::vector<int32_t> values = ValuesFor(99);
    for (auto _ : state) {
        state.PauseTiming();
        // The file to save, on disk before the clock runs, so that the save
        // does not also pay for writing it out.
        std::remove(path.c_str());
        WriteAndSync(path, bytes, O_EXCL);
        sync();
        Require(VeskOpen(path.c_str(), 1) == VESK_OK, state, "open");
        VeskDataSet(0, 1, values.data());
        state.ResumeTiming();
        Require(VeskClose(1) == VESK_OK, state, "save");
    }
}

// The floor: the same number of bytes written with one write into a new
// file and pushed to stable storage.
void BM_Save_Floor(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadWhole(FileOf(static_cast<int>(state.range(0))));
    const std::string path = Dir() + "/floor.vsk";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        sync();
        state.ResumeTiming();
        WriteAndSync(path, bytes, O_EXCL);
    }
}

// The least a safe replace costs: the same bytes written into a new file
// beside the data file, pushed to disk, renamed onto the data file, and the
// folder pushed to disk.
void BM_Save_SafeReplace(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadWhole(FileOf(static_cast<int>(state.range(0))));
    const std::string path = Dir() + "/replace.vsk", fresh = path + ".new";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(fresh.c_str());
        WriteAndSync(path, bytes, O_TRUNC);
        sync();
        state.ResumeTiming();
        WriteAndSync(fresh, bytes, O_EXCL);
        if (rename(fresh.c_str(), path.c_str()) != 0) std::abort();
        SyncFolder(Dir());
    }
}

// The least a safe replace that keeps a backup costs: the same as above,
// and before the rename the data file gets a second name that is renamed
// onto its backup's.
void BM_Save_SafeReplaceWithBackup(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadWhole(FileOf(static_cast<int>(state.range(0))));
    const std::string path = Dir() + "/backed.vsk", fresh = path + ".new", second = path + ".tmp",
                      backup = path + ".old";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(fresh.c_str());
        std::remove(second.c_str());
        WriteAndSync(path, bytes, O_TRUNC);
        sync();
        state.ResumeTiming();
        WriteAndSync(fresh, bytes, O_EXCL);
        if (link(path.c_str(), second.c_str()) != 0 || rename(second.c_str(), backup.c_str()) != 0) std::abort();
        if (rename(fresh.c_str(), path.c_str()) != 0) std::abort();
        SyncFolder(Dir());
    }
}

void PatternArgs(benchmark::internal::Benchmark* b) {
    for (int p = 0; p < kPatterns; ++p) b->Args({kFull, p});
}
void FillArgs(benchmark::internal::Benchmark* b) {
    for (int p = 0; p < kPatterns - 1; ++p) b->Args({kFull, p});  // one_year has only 12 months to add
}

}  // namespace

BENCHMARK(BM_Open)->Args({1, 0})->Args({1000, 0})->Apply(PatternArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndLookup)->Apply(PatternArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open_Floor)->Arg(1)->Arg(1000)->Arg(kFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open_Literal)->Arg(1)->Arg(1000)->Arg(kFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill)->Apply(FillArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteAll)->Apply(PatternArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshFill)->Args({1000, 0})->Args({kFull, 0})->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshFill)->Args({1000, 2})->Args({kFull, 2})->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshFill)->Args({1000, 1})->Args({kFull, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshOpenMemory)->Iterations(1);
BENCHMARK(BM_Get);
BENCHMARK(BM_GetInParallel)->Arg(0)->Arg(1)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_SetExisting);
BENCHMARK(BM_DeleteAndAddBack);
BENCHMARK(BM_Save)->Arg(1)->Arg(kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save_Floor)->Arg(1)->Arg(kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save_SafeReplace)->Arg(1)->Arg(kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save_SafeReplaceWithBackup)->Arg(1)->Arg(kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--fresh-", 8) == 0) return ChildTask(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
