/*
 * Checks how counts become judgements on candidates. IsUnconfirmed takes one candidate with its
 * count and tells whether the evidence leaves it open. SettleAlikeReadings works in place on a
 * ScanCounted, whose candidates and counts run side by side: it drops readings that lost and marks
 * those it cannot decide between. Counted and Reading build the input, so a case states little
 * more than rows and matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "scan/ScanVerdict.h"

namespace {

// A count of `withValue` rows with a value of which `matched` found a partner.
ScanCount Counted(std::int64_t withValue, std::int64_t matched) {
    // matched must not exceed withValue, or orphans turns negative. Counted(20, 18) gives 20 rows
    // and 2 orphans; a plain ScanCount{} serves as the count that was not taken.
    ScanCount count;
    count.measured = true;
    count.rows = withValue;
    count.orphans = withValue - matched;
    return count;
}

ScanCandidate Reading(FieldRef from, FieldRef to, bool alike = true) {
    ScanCandidate c{from, to, ScanRule::KeyName, 0};
    c.alike = alike;
    return c;
}

const FieldRef FIELD = MakeFieldRef(0, 1), A = MakeFieldRef(1, 0), B = MakeFieldRef(2, 0), C = MakeFieldRef(3, 0);

// A weak name needs at least 20 rows and a share of at least nine in ten: 18 of 20 is just enough,
// 19 of 19 has too few rows, and 89 of 100 too small a share. None of 40 is a clear no, so that is
// not unconfirmed either. A flag or an undecided reading stays unconfirmed even at 40 of 40.
TEST(ScanVerdictTest, WeakNamesFlagsAndUndecidedReadingsAreUnconfirmed) {
    const struct {
        const char* what;
        bool weak, flag, undecided;
        ScanCount count;
        bool unconfirmed;
    } cases[] = {
        {"a strong name with any share", false, false, false, Counted(5, 4), false},
        {"a weak name borne out by twenty rows, nine in ten", true, false, false, Counted(20, 18), false},
        {"a weak name in too few rows", true, false, false, Counted(19, 19), true},
        {"a weak name below nine in ten", true, false, false, Counted(100, 89), true},
        {"a weak name no row holds a value for", true, false, false, Counted(0, 0), true},
        {"a weak name the data refutes is refuted", true, false, false, Counted(40, 0), false},
        {"a flag, however well matched", true, true, false, Counted(40, 40), true},
        {"a reading the data could not tell apart", false, false, true, Counted(40, 40), true},
        {"not counted", true, false, false, ScanCount{}, false},
    };
    for (const auto& c : cases) {
        ScanCandidate candidate = Reading(FIELD, A, false);
        candidate.weak = c.weak;
        candidate.flag = c.flag;
        candidate.undecided = c.undecided;
        EXPECT_EQ(IsUnconfirmed(candidate, c.count), c.unconfirmed) << c.what;
    }
    // The same weak mark on a declared key has no effect, even with a single row that found no
    // partner.
    ScanCandidate declared = Reading(FIELD, A, false);
    declared.rule = ScanRule::Declared;
    declared.weak = true;
    EXPECT_FALSE(IsUnconfirmed(declared, Counted(1, 0))) << "a declared key is what it says";
}

// What is left of a field's readings A, B, C (and of the keys' readings of each other) once settled.
struct SettleCase {
    const char* what;
    std::vector<ScanCandidate> candidates;
    // The entry at an index belongs to the candidate at the same index.
    std::vector<ScanCount> counts;
    std::vector<std::string> kept;  // "from>to" with "?" after an undecided one
};

// Whatever is not FIELD, A or B is printed as C, so cases must keep to these four fields.
std::string Name(FieldRef ref) {
    return ref == FIELD ? "f" : ref == A ? "A" : ref == B ? "B" : "C";
}

// In the third case f matches A and B equally, so the keys decide: all 24 rows of B are found in
// A, but only 24 of A's 30 in B. A is the parent, and both f>B and A>B go. In the last case f>A
// stays with half its rows matched, because f>B is not marked alike and so is no rival.
TEST(ScanVerdictTest, TheBestSupportedReadingIsKept) {
    const std::vector<SettleCase> cases = {
        {"the higher share wins; a loser the data refutes stays listed",
         {Reading(FIELD, A), Reading(FIELD, B), Reading(FIELD, C)},
         {Counted(40, 40), Counted(40, 30), Counted(40, 4)},
         {"f>A", "f>C"}},
        {"equal shares, and nothing to tell the tables apart: both kept, undecided",
         {Reading(FIELD, A), Reading(FIELD, B)},
         {Counted(40, 40), Counted(40, 40)},
         {"f>A?", "f>B?"}},
        {"equal shares: the table whose key holds the other's rows is the parent",
         {Reading(FIELD, A), Reading(FIELD, B), Reading(B, A, false), Reading(A, B)},
         {Counted(40, 40), Counted(40, 40), Counted(24, 24), Counted(30, 24)},
         {"f>A", "B>A"}},
        {"no row to judge by: every reading stays, undecided",
         {Reading(FIELD, A), Reading(FIELD, B)},
         {Counted(0, 0), Counted(0, 0)},
         {"f>A?", "f>B?"}},
        {"a key against a key: the way the values lie wins",
         {Reading(A, B), Reading(B, A)},
         {Counted(30, 24), Counted(24, 24)},
         {"B>A"}},
        {"two keys of the same values: neither way is told",
         {Reading(A, B), Reading(B, A)},
         {Counted(24, 24), Counted(24, 24)},
         {"A>B?", "B>A?"}},
        {"a reading that stands alone is not judged against anything",
         {Reading(FIELD, A), Reading(FIELD, B, false)},
         {Counted(40, 20), Counted(40, 40)},
         {"f>A", "f>B"}},
    };
    for (const SettleCase& c : cases) {
        ScanCounted counted{c.candidates, c.counts};
        SettleAlikeReadings(counted);
        // A dropped candidate must take its count with it, or later counts would belong to the
        // wrong pairs.
        ASSERT_EQ(counted.candidates.size(), counted.counts.size());
        std::vector<std::string> kept;
        for (const ScanCandidate& k : counted.candidates) {
            kept.push_back(Name(k.from) + ">" + Name(k.to) + (k.undecided ? "?" : ""));
        }
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

}  // namespace
