#include "content/month_index.h"

#include <new>

namespace veskdata {

namespace {

// The position of the lowest set bit of a word other than 0.
int LowestBit(uint32_t word) {
    static constexpr int kPositions[32] = {0,  1,  28, 2,  29, 14, 24, 3,  30, 22, 20, 15, 25, 17, 4,  8,
                                           31, 27, 13, 23, 21, 19, 16, 7,  26, 12, 18, 6,  11, 5,  10, 9};
    return kPositions[((word & (0u - word)) * 0x077CB531u) >> 27];
}

}  // namespace

void MonthIndex::Create(bool largePages) {
    const size_t bytes = kWords * sizeof(uint32_t);
    void* block = AllocateBlock(bytes, largePages);
    if (block == nullptr) throw std::bad_alloc();
    memory_ = std::unique_ptr<uint32_t, BlockRelease>(static_cast<uint32_t*>(block), BlockRelease{bytes, largePages});
    spansUsed_ = blocksUsed_ = 0;
    walked_ = false;
}

void MonthIndex::MarkHeld() {
    const uint32_t* words = memory_.get();
    for (size_t s = 0; s < kSpans; ++s) {
        if (words[s] == 0) continue;
        for (size_t y = 0; y < kSpanYears; ++y) {
            const int32_t year = static_cast<int32_t>(s * kSpanYears + y);
            const uint32_t block = words[YearIn(words[s], year)];
            if (block == 0) continue;
            for (int32_t month = 1; month <= 12; ++month) {
                if (words[MonthIn(block, month)] != kAbsent) Mark(KeyOf(year, month));
            }
        }
    }
    walked_ = true;
}

void MonthIndex::Mark(uint32_t key) {
    uint32_t* words = memory_.get();
    for (int level = 0; level < kLevels; ++level, key /= 32) {
        uint32_t& word = words[kLevelAt[level] + key / 32];
        const bool wasEmpty = word == 0;
        word |= 1u << (key % 32);
        if (!wasEmpty) return;
    }
}

void MonthIndex::Unmark(uint32_t key) {
    uint32_t* words = memory_.get();
    for (int level = 0; level < kLevels; ++level, key /= 32) {
        uint32_t& word = words[kLevelAt[level] + key / 32];
        word &= ~(1u << (key % 32));
        if (word != 0) return;
    }
}

uint32_t MonthIndex::FirstHeldFrom(uint32_t from) {
    if (!walked_) MarkHeld();
    const uint32_t* words = memory_.get();
    // Up: the first level whose word holds a bit at or after the position;
    // past a word, the position above is the word after it.
    uint32_t position = from;
    int level = 0;
    for (;;) {
        if (position >= kLevelBits[level]) return kMonths;
        const uint32_t word = words[kLevelAt[level] + position / 32] & (~0u << (position % 32));
        if (word != 0) {
            position = position / 32 * 32 + static_cast<uint32_t>(LowestBit(word));
            break;
        }
        position = position / 32 + 1;
        if (++level == kLevels) return kMonths;
    }
    // Down: the lowest bit of each word a set bit above leads to.
    while (level > 0) {
        --level;
        position = position * 32 + static_cast<uint32_t>(LowestBit(words[kLevelAt[level] + position]));
    }
    return position;
}

}  // namespace veskdata
