// The match book: both remotes' words by pass, as runs, handed out in
// packets of runs and taken back.
#include "online/match_book.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace console::online;

// A long match with runs of every length, 1 to 700 passes (beyond a
// packet's 255), read back from any pass through packets of runs: the same
// words, pass by pass, and never a pass past the book's end.
TEST(MatchBook, WordsGoOutInRunsAndComeBackTheSame) {
    std::mt19937 random(7);
    std::vector<std::pair<u16, u16>> words;
    MatchBook book;
    while (words.size() < 20000) {
        const u16 a = static_cast<u16>(kConnectedBit | (random() % 4 ? 0 : 0x0008));
        const u16 b = random() % 5 ? kConnectedBit : 0;
        const int length = random() % 3 ? 1 + static_cast<int>(random() % 20) : 1 + static_cast<int>(random() % 700);
        for (int i = 0; i < length; ++i) {
            words.push_back({a, b});
            book.add(a, b);
        }
    }
    ASSERT_EQ(book.end(), static_cast<s64>(words.size()));
    EXPECT_LT(book.runs(), words.size() / 5);
    for (s64 from : {s64{0}, s64{1}, s64{254}, s64{255}, s64{9999}, book.end() - 1}) {
        MatchBook copy;
        // What came before `from`, as a viewer holds it.
        for (s64 p = 0; p < from; ++p) copy.add(words[static_cast<size_t>(p)].first, words[static_cast<size_t>(p)].second);
        while (copy.end() < book.end()) {
            WordRun runs[kRunsPerPacket];
            const int n = book.runs_from(copy.end(), runs, kRunsPerPacket);
            ASSERT_GT(n, 0);
            s64 sum = 0;
            for (int i = 0; i < n; ++i) {
                ASSERT_GE(runs[i].length, 1);
                sum += runs[i].length;
            }
            ASSERT_LE(copy.end() + sum, book.end());
            // The same packet again, as a duplicate would bring it: nothing more.
            const s64 first = copy.end();
            EXPECT_EQ(copy.take(first, runs, n), sum);
            EXPECT_EQ(copy.take(first, runs, n), 0);
        }
        for (s64 p = 0; p < book.end(); p += 37) {
            ASSERT_EQ(copy.at(p), words[static_cast<size_t>(p)]) << p;
            ASSERT_EQ(book.at(p), words[static_cast<size_t>(p)]) << p;
        }
    }
    WordRun none[kRunsPerPacket];
    EXPECT_EQ(book.runs_from(book.end(), none, kRunsPerPacket), 0);
    EXPECT_EQ(MatchBook().runs_from(0, none, kRunsPerPacket), 0);
}

// Words that begin past the end of what is held leave a gap: not taken.
TEST(MatchBook, OnlyWhatContinuesTheBookIsTaken) {
    MatchBook book;
    book.add(kConnectedBit, 0);
    const WordRun later[] = {{kConnectedBit, kConnectedBit, 5}};
    EXPECT_EQ(book.take(3, later, 1), 0);
    EXPECT_EQ(book.end(), 1);
    EXPECT_EQ(book.take(0, later, 1), 4);  // passes 1 to 4 of the 5 from pass 0
    EXPECT_EQ(book.end(), 5);
    EXPECT_EQ(book.at(0), (std::pair<u16, u16>{kConnectedBit, 0}));
    EXPECT_EQ(book.at(4), (std::pair<u16, u16>{kConnectedBit, kConnectedBit}));
}

}  // namespace
