// Arbitrary sequences of the calls, with arbitrary modes, months, years,
// counts, names and null pointers, against a small model of what each result
// must be and what the library and its files must then hold. Three files take
// part: a sound data file (with a repeated month), a missing one and an
// empty one; the model follows them across saves.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VeskData.h"
#include "fuzz_support.h"
#include "support/fixture.h"

namespace {

// One record as the model holds it. All 20 value slots are kept even when fewer colours exist: a
// new record's unused slots are zero, and a shrunk colour table leaves old values in the slots
// past the count.
struct Rec {
    int32_t year, month;
    std::array<int32_t, 20> values;
};

// What a file holds, as a load would find it.
struct Contents {
    int32_t version = 0;
    // Compared with 1 by the VeskColorGet step; the default 0 means that a fresh Contents (after a
    // failed load) reports VESK_E_NO_COLOR_TABLE.
    int colorSections = 0;
    // Held as VeskColorSet leaves it, cut to its low 16 bits.
    int32_t tag = 0;
    std::vector<ColorEntry> colors;  // as VeskColorGet reads them back
    // In file order, with duplicates kept; the sound file holds 2000/1 twice.
    std::vector<Rec> records;
};

// Loading either of the first two kinds gives VESK_E_FILE. A changed save onto kMissing fails,
// while a save onto kEmpty makes it kLoadable.
enum class Kind { kMissing, kEmpty, kLoadable };
struct ModelFile {
    Kind kind;
    Contents contents;
};

// The model's copy of the library state. It records whether a file is open and how, whether
// anything changed since the open, which of the three files is in hand (an index into files and
// kNames), what is loaded, the month limits, and what each file on disk would load as.
struct Model {
    bool open = false, writable = false, dirty = false;
    int path = 0;
    Contents held;
    // Minimum year and month, then maximum year and month. They start at a sentinel that the first
    // Widen replaces on both sides, and a delete never narrows them.
    int32_t limits[4] = {9999, 12, 0, 1};
    ModelFile files[3];

    // Compares by year, then month. From {9999,12,0,1}, adding 2000/1 gives 2000 < 9999, so the
    // minimum becomes 2000/1, and 2000 > 0, so the maximum becomes 2000/1.
    void Widen(int32_t y, int32_t m) {
        if (y < limits[0] || (y == limits[0] && m < limits[1])) limits[0] = y, limits[1] = m;
        if (y > limits[2] || (y == limits[2] && m > limits[3])) limits[2] = y, limits[3] = m;
    }
    // Years 0 to 65535 and months 1 to 12. Year() and Month() also offer values outside these
    // ranges, such as -1, 65536, 0, 13 and -5.
    static bool Storable(int32_t y, int32_t m) { return m >= 1 && m <= 12 && y >= 0 && y <= 65535; }
    // The guards of a month change, in their order, or VESK_OK.
    int32_t ChangeGuards(int32_t y, int32_t m) const {
        if (!open) return VESK_E_NOT_OPEN;
        if (!writable) return VESK_E_READ_ONLY;
        return Storable(y, m) ? VESK_OK : VESK_E_MONTH;
    }
    // The months a walk lists: each month a read can ask for, once, in order.
    std::vector<std::pair<int32_t, int32_t>> Walk() const {
        std::vector<std::pair<int32_t, int32_t>> months;
        for (const Rec& r : held.records) {
            if (Storable(r.year, r.month)) months.emplace_back(r.year, r.month);
        }
        std::sort(months.begin(), months.end());
        months.erase(std::unique(months.begin(), months.end()), months.end());
        return months;
    }
    // Returns the first match. For the repeated 2000/1 this is the record holding {1,2}, so that
    // is what a get must return; -1 means absent.
    int Find(int32_t y, int32_t m) const {
        for (size_t i = 0; i < held.records.size(); ++i) {
            if (held.records[i].year == y && held.records[i].month == m) return static_cast<int>(i);
        }
        return -1;
    }
};

// What an entry must read back as after VeskColorSet. Word fields keep their low 16 bits, byte
// fields their low 8, and long fields stay whole. The memset leaves padding and the rest of the
// name zero. strcpy needs a terminated name, which holds because long or unterminated names never
// reach this function.
ColorEntry Stored(const ColorEntry& in) {
    ColorEntry e;
    std::memset(&e, 0, sizeof e);
    e.word0 = in.word0 & 0xFFFF;
    e.word1 = in.word1 & 0xFFFF;
    e.byte0 = in.byte0 & 0xFF;
    e.byte1 = in.byte1 & 0xFF;
    e.byte2 = in.byte2 & 0xFF;
    e.byte3 = in.byte3 & 0xFF;
    e.long0 = in.long0;
    e.long1 = in.long1;
    e.long2 = in.long2;
    e.long3 = in.long3;
    std::strcpy(e.name, in.name);
    return e;
}

// Builds the bytes of the sound data file and fills contents with what a load of it must give. The
// expected colour entries copy only word0, word1, byte0, byte3, long0 and long3 from each Color
// and leave the other fields zero.
fixture::Bytes SoundFile(Contents* contents) {
    using fixture::Color;
    std::vector<Color> colors = {Color{"Red", 0xFFFF, 1, 200, 0, 0, 3, 0xFFFFFFFF, 0, 0, 7},
                                 Color{"Green"}};
    contents->version = 7;
    contents->colorSections = 1;
    contents->tag = 0x1234;
    contents->colors.clear();
    for (const Color& c : colors) {
        ColorEntry e;
        std::memset(&e, 0, sizeof e);
        e.word0 = c.word0, e.word1 = c.word1, e.byte0 = c.byte0, e.byte3 = c.byte3;
        e.long0 = static_cast<int32_t>(c.long0), e.long3 = static_cast<int32_t>(c.long3);
        std::strcpy(e.name, c.name.c_str());
        contents->colors.push_back(e);
    }
    // Each record gives two values, and the other 18 slots are zero-initialised.
    contents->records = {{2000, 1, {1, 2}}, {2000, 2, {3, 0}}, {2000, 1, {5, 6}}, {1999, 12, {0, 9}}};
    fixture::File file;
    // The limits section is written as zeros. The model's open widens from the records instead, so
    // a load must derive its limits from them.
    file.Add(1, fixture::Version(7)).Add(2, fixture::Limits(0, 0, 0, 0)).Add(3, fixture::ColorTable(0x1234, colors));
    for (const Rec& r : contents->records) {
        file.Add(4, fixture::Record(static_cast<uint32_t>(r.year), static_cast<uint32_t>(r.month),
                                    {r.values[0], r.values[1]}));
    }
    return file.Build();
}

// Reads the fuzz input front to back. Past the end every read gives 0, so a step never runs short
// of input, and Done stops the loop.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Big-endian: the bytes 01 02 03 04 give 0x01020304.
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return static_cast<int32_t>(v);
    }
    // The next byte modulo the number of choices. With four choices, byte 6 picks index 2.
    int32_t Pick(std::initializer_list<int32_t> choices) {
        return choices.begin()[Byte() % choices.size()];
    }
    int32_t Year() { return Pick({2000, 1999, 2001, 0, 65535, -1, 65536, 12000}); }
    int32_t Month() { return Pick({1, 2, 12, 3, 0, 13, -5}); }
    // A byte below 100 gives 0, so all-zero sets come up often. A byte from 100 to 199 gives -50
    // to 49 (120 gives -30). A byte of 200 or more reads four more bytes as a whole int.
    int32_t Value() {
        const uint8_t b = Byte();
        return b < 100 ? 0 : b < 200 ? static_cast<int32_t>(b) - 150 : Int();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Indexed like Model::files; an index of 3 stands for a null path.
const char* kNames[3] = {"data.vsk", "missing.vsk", "empty.vsk"};

void Expect(bool ok, const char* what) {
    if (!ok) fuzz::Fail(what);
}

// Prints both codes before failing, so a report shows what the library returned.
void ExpectResult(int32_t actual, int32_t expected, const char* call) {
    if (actual != expected) {
        std::fprintf(stderr, "%s returned %d, the model expects %d\n", call, actual, expected);
        fuzz::Fail(call);
    }
}

}  // namespace

// Each input starts with nothing open and fresh files. Any session left by an earlier input is
// dropped, and the .old files a save may have left are removed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VeskClose(0);
    Model model;
    std::string paths[3];
    for (int i = 0; i < 3; ++i) {
        paths[i] = fuzz::ScratchPath(kNames[i]);
        std::remove(paths[i].c_str());
        std::remove((paths[i] + ".old").c_str());
    }
    const fixture::Bytes sound = SoundFile(&model.files[0].contents);
    fuzz::WriteBytes(paths[0], sound.data(), sound.size());
    model.files[0].kind = Kind::kLoadable;
    model.files[1].kind = Kind::kMissing;
    fuzz::WriteBytes(paths[2], nullptr, 0);
    model.files[2].kind = Kind::kEmpty;

    Input in(data, size);
    // At most 200 steps. Op bytes 7, 8 and 9 all reach the save case.
    for (int step = 0; step < 200 && !in.Done(); ++step) {
        const uint8_t op = in.Byte() % 10;
        switch (op) {
        case 0: {  // VeskOpen
            const int which = in.Byte() % 4;  // 3: a null path
            const int32_t mode = in.Pick({0, 1, 2, -1});
            int32_t expected;
            // An already-open library outranks bad arguments.
            if (model.open) {
                expected = VESK_E_ALREADY_OPEN;
            } else if ((mode != 0 && mode != 1) || which == 3) {
                expected = VESK_E_ARGUMENT;
            } else {
                // The model stays open even when the load fails, with empty contents and sentinel
                // limits, so later calls must act on an open, empty session.
                model.open = true;
                model.writable = mode == 1;
                model.dirty = false;
                model.path = which;
                model.held = Contents();
                std::copy_n(std::array<int32_t, 4>{9999, 12, 0, 1}.begin(), 4, model.limits);
                const ModelFile& f = model.files[which];
                if (f.kind == Kind::kLoadable) {
                    model.held = f.contents;
                    for (const Rec& r : model.held.records) model.Widen(r.year, r.month);
                    expected = VESK_OK;
                } else {
                    expected = VESK_E_FILE;
                }
            }
            ExpectResult(VeskOpen(which == 3 ? nullptr : paths[which].c_str(), mode), expected, "VeskOpen");
            break;
        }
        case 1: {  // VeskClose
            // 1 is listed twice to make saves more common; 2 is an invalid mode.
            const int32_t mode = in.Pick({0, 1, 1, 2});
            int32_t expected = VESK_E_NOT_OPEN;
            if (model.open) {
                bool failed = false;
                // A clean close with mode 1 writes nothing and succeeds, even for the missing
                // file.
                if (mode == 1 && model.dirty) {
                    ModelFile& f = model.files[model.path];
                    if (f.kind == Kind::kMissing) {
                        failed = true;  // nothing to back up
                    } else {
                        f.kind = Kind::kLoadable;
                        f.contents = model.held;
                    }
                }
                // The session ends whatever the result, including VESK_E_ARGUMENT and VESK_E_FILE.
                model.open = false;
                expected = (mode != 0 && mode != 1) ? VESK_E_ARGUMENT : failed ? VESK_E_FILE : VESK_OK;
            }
            ExpectResult(VeskClose(mode), expected, "VeskClose");
            break;
        }
        case 2: {  // the three queries
            // One step in eight passes a null in place of one output of each query.
            const bool null = in.Byte() % 8 == 0;
            int32_t out[4] = {-7, -7, -7, -7};
            const int32_t expected = !model.open ? VESK_E_NOT_OPEN : null ? VESK_E_ARGUMENT : VESK_OK;
            ExpectResult(VeskVersion(null ? nullptr : &out[0]), expected, "VeskVersion");
            ExpectResult(VeskCount(&out[1], null ? nullptr : &out[2]), expected, "VeskCount");
            if (expected == VESK_OK) {
                Expect(out[0] == model.held.version, "VeskVersion value");
                Expect(out[1] == static_cast<int32_t>(model.held.records.size()), "VeskCount records");
                Expect(out[2] == static_cast<int32_t>(model.held.colors.size()), "VeskCount colours");
            } else {
                Expect(out[0] == -7 && out[1] == -7, "a refused query wrote its output");
            }
            int32_t l[4] = {-7, -7, -7, -7};
            ExpectResult(VeskLimit(&l[0], &l[1], null ? nullptr : &l[2], &l[3]), expected, "VeskLimit");
            if (expected == VESK_OK) {
                Expect(std::equal(l, l + 4, model.limits), "VeskLimit values");
            }
            // A walk: every month a read can ask for, once each, in order.
            int32_t year = 0, month = 0;
            // The expected result of the first call. An open library with no months gives
            // VESK_END.
            ExpectResult(VeskDataNext(&year, null ? nullptr : &month), !model.open ? VESK_E_NOT_OPEN
                                                                        : null ? VESK_E_ARGUMENT
                                                                        : model.Walk().empty() ? VESK_END : VESK_OK,
                         "VeskDataNext");
            if (expected == VESK_OK) {
                std::vector<std::pair<int32_t, int32_t>> walked;
                // The walk starts again from 0/0. The cap of 300 ends a walk that would never
                // finish.
                for (year = 0, month = 0; VeskDataNext(&year, &month) == VESK_OK && walked.size() < 300;) {
                    walked.emplace_back(year, month);
                }
                Expect(walked == model.Walk(), "VeskDataNext walk");
            }
            break;
        }
        case 3: {  // VeskColorGet
            // 1 makes the tag null, 2 makes the entries null, and other values pass both.
            const uint8_t nulls = in.Byte() % 8;
            const int n = static_cast<int>(model.held.colors.size());
            // One extra entry, filled with 0x33, catches writes past the colour count.
            std::vector<ColorEntry> entries(static_cast<size_t>(n) + 1);
            for (ColorEntry& e : entries) std::memset(&e, 0x33, sizeof e);
            int32_t tag = -7;
            const bool tagNull = nulls == 1, entriesNull = nulls == 2;
            int32_t expected = VESK_OK;
            if (!model.open) {
                expected = VESK_E_NOT_OPEN;
            } else if (model.held.colorSections != 1) {
                expected = VESK_E_NO_COLOR_TABLE;
            } else if (tagNull || (entriesNull && n > 0)) {
                expected = VESK_E_ARGUMENT;
            }
            ExpectResult(VeskColorGet(tagNull ? nullptr : &tag, entriesNull ? nullptr : entries.data()),
                         expected, "VeskColorGet");
            Expect(fuzz::Untouched(entries.back()), "VeskColorGet wrote past colorCount");
            if (expected == VESK_OK) {
                Expect(tag == model.held.tag, "VeskColorGet tag");
                for (int i = 0; i < n && !entriesNull; ++i) {
                    Expect(fuzz::SameEntry(entries[static_cast<size_t>(i)], model.held.colors[static_cast<size_t>(i)]),
                           "VeskColorGet entry");
                }
            } else {
                Expect(tag == -7, "a refused VeskColorGet wrote the tag");
            }
            break;
        }
        case 4: {  // VeskColorSet
            const int32_t tag = in.Pick({0, -1, 0x12345, 77});
            const int32_t count = in.Pick({0, 1, 2, 3, 20, 21, -1});
            const uint8_t shape = in.Byte() % 8;  // 1: null entries; 2: a long name; 3: no terminator
            std::vector<ColorEntry> entries(21);
            for (size_t i = 0; i < entries.size(); ++i) {
                ColorEntry& e = entries[i];
                std::memset(&e, 0, sizeof e);
                e.word0 = in.Int();
                e.byte2 = in.Int();
                e.long1 = in.Int();
                // Names of 0 to 11 letters, terminated by the memset above.
                const size_t len = in.Byte() % 12;
                std::memset(e.name, 'a' + static_cast<int>(i), len);
            }
            // The entry to spoil is one of those the call reads. For a count of 0 or -1 it is
            // entry 0.
            const int bad = count > 0 ? in.Byte() % count : 0;
            if (shape == 2) std::memset(entries[static_cast<size_t>(bad)].name, 'L', 256);
            if (shape == 3) std::memset(entries[static_cast<size_t>(bad)].name, 'N', 260);
            const bool null = shape == 1;
            int32_t expected = VESK_OK;
            if (!model.open) {
                expected = VESK_E_NOT_OPEN;
            } else if (!model.writable) {
                expected = VESK_E_READ_ONLY;
            } else if (count < 0 || count > 20 || (null && count > 0) ||
                       ((shape == 2 || shape == 3) && count > 0)) {
                expected = VESK_E_ARGUMENT;
            } else {
                Contents& h = model.held;
                const int old = static_cast<int>(h.colors.size());
                // Slots newly brought into use are zeroed: going from 2 to 3 colours sets slot 2
                // to 0 in every record.
                for (Rec& r : h.records) {
                    for (int i = old; i < count; ++i) r.values[static_cast<size_t>(i)] = 0;
                }
                h.colors.clear();
                for (int i = 0; i < count; ++i) h.colors.push_back(Stored(entries[static_cast<size_t>(i)]));
                // 0x12345 is held as 0x2345, and -1 as 0xFFFF.
                h.tag = tag & 0xFFFF;
                h.colorSections = 1;
                model.dirty = true;
            }
            ExpectResult(VeskColorSet(tag, count, null ? nullptr : entries.data()), expected, "VeskColorSet");
            break;
        }
        case 5: {  // VeskDataGet
            const int32_t y = in.Year(), m = in.Month();
            const bool null = in.Byte() % 8 == 0;
            const size_t n = model.held.colors.size();
            // n slots for the values, plus one sentinel slot past the count.
            std::vector<int32_t> v(n + 1, -7);
            int32_t expected = VESK_OK;
            if (!model.open) {
                expected = VESK_E_NOT_OPEN;
            } else if (!Model::Storable(y, m)) {
                expected = VESK_E_MONTH;
            } else if (null && n > 0) {
                expected = VESK_E_ARGUMENT;
            }
            ExpectResult(VeskDataGet(y, m, null ? nullptr : v.data()), expected, "VeskDataGet");
            Expect(v[n] == -7, "VeskDataGet wrote past colorCount");
            if (expected == VESK_OK && !null) {
                const int at = model.Find(y, m);
                for (size_t i = 0; i < n; ++i) {
                    // A storable month with no record reads as all zeros.
                    const int32_t want = at < 0 ? 0 : model.held.records[static_cast<size_t>(at)].values[i];
                    Expect(v[i] == want, "VeskDataGet value");
                }
            } else if (expected != VESK_OK) {
                Expect(v[0] == -7, "a refused VeskDataGet wrote values");
            }
            break;
        }
        case 6: {  // VeskDataSet
            const int32_t y = in.Year(), m = in.Month();
            const bool null = in.Byte() % 8 == 0;
            std::array<int32_t, 20> v{};
            for (int32_t& x : v) x = in.Value();
            const size_t n = model.held.colors.size();
            int32_t expected = model.ChangeGuards(y, m);
            // Only the first n values count. The checks run in order: no colours, then the null
            // pointer, then all zeros. With n = 2 and values {0,0,5,...} the result is
            // VESK_E_NO_VALUES.
            const bool allZero = std::all_of(v.begin(), v.begin() + static_cast<long>(n), [](int32_t x) { return x == 0; });
            if (expected == VESK_OK) {
                expected = n == 0 ? VESK_E_NO_VALUES : null ? VESK_E_ARGUMENT : allZero ? VESK_E_NO_VALUES : VESK_OK;
            }
            if (expected == VESK_OK) {
                const int at = model.Find(y, m);
                // Only the first copy of a repeated month is overwritten.
                if (at >= 0) {
                    std::copy_n(v.begin(), n, model.held.records[static_cast<size_t>(at)].values.begin());
                } else {
                    Rec r{y, m, {}};
                    std::copy_n(v.begin(), n, r.values.begin());
                    model.held.records.push_back(r);
                    // Only a new month can widen the limits.
                    model.Widen(y, m);
                }
                model.dirty = true;
            }
            ExpectResult(VeskDataSet(y, m, null ? nullptr : v.data()), expected, "VeskDataSet");
            break;
        }
        case 7: {  // VeskDataDelete
            const int32_t y = in.Year(), m = in.Month();
            const int32_t expected = model.ChangeGuards(y, m);
            if (expected == VESK_OK) {
                const int at = model.Find(y, m);
                // Only the first copy is removed, so after a delete of 2000/1 the second copy is
                // found. The file counts as changed even when nothing was removed.
                if (at >= 0) {
                    std::vector<Rec>& r = model.held.records;
                    r[static_cast<size_t>(at)] = r.back();
                    r.pop_back();
                }
                model.dirty = true;
            }
            ExpectResult(VeskDataDelete(y, m), expected, "VeskDataDelete");
            break;
        }
        // The same rules as closing with mode 1, taken more often than the close step itself.
        default: {  // a save of the file in hand; a later open reads it back
            if (!model.open) break;
            const int which = model.path;
            ExpectResult(VeskClose(1), model.dirty && model.files[which].kind == Kind::kMissing ? VESK_E_FILE : VESK_OK,
                         "VeskClose(1)");
            if (model.dirty && model.files[which].kind != Kind::kMissing) {
                model.files[which].kind = Kind::kLoadable;
                model.files[which].contents = model.held;
            }
            model.open = false;
            break;
        }
        }
    }
    VeskClose(0);
    return 0;
}
