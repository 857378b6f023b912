/*
 * Checks the scan that pairs fields by their values where the names have not paired them. Its
 * steps are tested apart, in the order data takes through them: ValueScanSources and
 * ValueScanTargets choose fields, PlanValueStatsQueries writes the requests for their least value,
 * greatest value and distinct count, and FindValueCandidates compares such figures. The last gets
 * its ValueStats straight from the test, so no server is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanValues.h"
#include "support/CatalogBuilder.h"
#include "support/FoundCandidates.h"

namespace {

// users.badge and tags.rank are integers but unique, hence keys and no sources. pairs.a and
// pairs.b are halves of a two-field primary key; neither is a key by itself, so both are sources
// and neither is a target.
TEST(ScanValuesTest, SourcesAreUnpairedIntegerAndShortTextFieldsThatAreNoKeys) {
    const CDbSchema schema = MakeCatalog({
        {"users",
         {{"id", "int", "PRI"}, {"badge", "int", "UNI"}, {"score", "int"}, {"nick", "varchar(9)"},
          {"full_name", "varchar(40)"}, {"bio", "varchar(200)"}, {"born", "date"}}},
        {"visits", {{"id", "bigint", "PRI"}, {"user_id", "int"}, {"page", "int"}, {"spent", "double"}}},
        {"pairs", {{"a", "int", "PRI"}, {"b", "int", "PRI"}}},
        {"tags", {{"code", "varchar(9)", "PRI"}, {"rank", "int", "UNI"}}},
        {"blobs", {{"digest", "varbinary(20)", "PRI"}, {"body", "text"}}},
    });
    // The name scan has to run first, because its candidates decide which fields count as paired
    // already.
    const std::vector<ScanCandidate> named = FoundCandidates(schema);
    auto titles = [&schema](const std::vector<FieldRef>& fields) {
        std::vector<std::string> out;
        for (FieldRef f : fields) {
            out.push_back(Title(schema, f));
        }
        return out;
    };
    // Not a name or a long text, a date, a real number or a blob.
    EXPECT_EQ(titles(ValueScanSources(schema, named, NO_FIELD)),
              (std::vector<std::string>{"users.score", "users.nick", "visits.page", "pairs.a", "pairs.b"}));
    EXPECT_EQ(titles(ValueScanSources(schema, named, FindField(schema, "visits", "page"))),
              (std::vector<std::string>{"visits.page"}));
    // Choosing a field narrows the sources and does not override the rules: user_id is paired with
    // users.id by name and stays out.
    EXPECT_TRUE(ValueScanSources(schema, named, FindField(schema, "visits", "user_id")).empty());
    // The targets are what a reference points at: a table's one-field primary key, else its unique keys;
    // of them the integers and short texts (tags is keyed by its code, not by its unique rank).
    EXPECT_EQ(titles(ValueScanTargets(schema)), (std::vector<std::string>{"users.id", "visits.id", "tags.code"}));
}

TEST(ScanValuesTest, EachTableIsReadOnceAndRequestsKeepToTheLimits) {
    const CDbSchema schema = MakeCatalog({
        {"a", {{"id", "int", "PRI"}, {"x", "int"}}},
        {"b", {{"id", "int", "PRI"}}},
        {"c", {{"id", "int", "PRI"}, {"y", "int"}, {"z", "int"}}},
    });
    // Two fields of c stand between a.x and a.id. Grouping by table in order of first appearance
    // still gives one select each for a, c and b.
    const std::vector<FieldRef> fields = {FindField(schema, "a", "x"), FindField(schema, "c", "y"),
                                          FindField(schema, "c", "z"), FindField(schema, "a", "id"),
                                          FindField(schema, "b", "id")};
    // Each select starts with the table's position in the schema, here 0, 2 and 1, so a row can be
    // matched to its table in whatever order the union returns them. The selects of a union need
    // equal column counts, 1 + 2 * 3 = 7, so b with its one field is filled up with three nulls.
    // nullif turns 0 into null, which min, max and count(distinct) skip, so 0 does not count as a
    // value.
    EXPECT_EQ(PlanValueStatsQueries(schema, fields),
              (std::vector<std::string>{
                  "select 0, min(nullif(x, 0)), max(nullif(x, 0)), count(distinct nullif(x, 0)), "
                  "min(nullif(id, 0)), max(nullif(id, 0)), count(distinct nullif(id, 0)) from a union all "
                  "select 2, min(nullif(y, 0)), max(nullif(y, 0)), count(distinct nullif(y, 0)), "
                  "min(nullif(z, 0)), max(nullif(z, 0)), count(distinct nullif(z, 0)) from c union all "
                  "select 1, min(nullif(id, 0)), max(nullif(id, 0)), count(distinct nullif(id, 0)), "
                  "null, null, null from b"}));
    // The limits are tables per request and length of its text. Two tables at a time give a with
    // c, then b.
    EXPECT_EQ(PlanValueStatsQueries(schema, fields, {2, 1 << 20}).size(), 2u);
    EXPECT_EQ(PlanValueStatsQueries(schema, fields, {100, 10}).size(), 3u) << "a table too long goes alone";
    EXPECT_TRUE(PlanValueStatsQueries(schema, {}).empty());
}

// The source's least and greatest value must lie in the key's range, ends included, and it may
// have no more distinct values than the key. {260, 300, 160} fits the range of key 4, 100 to 300,
// but that key has 150 values, so only key 3 is left.
TEST(ScanValuesTest, ARangeHeldByAFewKeysIsProbedAgainstThem) {
    // Integer keys, and a text key whose lengths span the numbers of the others (index 10).
    const std::vector<ValueStats> keyStats = {
        {1, 10, 10},     {101, 200, 100}, {7001, 7050, 50}, {1, 500, 400},  {100, 300, 150},       {50, 250, 200},
        {100, 190, 100}, {110, 200, 100}, {110, 190, 100},  {115, 185, 90}, {1, 9000, 9000, true}, {150, 170, 30}};
    std::vector<FieldRef> keys;
    for (std::size_t t = 0; t < keyStats.size(); ++t) {
        keys.push_back(MakeFieldRef(static_cast<int>(t), 0));
    }
    // Too many fitting keys cancel each other: 195 to 200 lies in the ranges of five and pairs
    // with all of them, 120 to 180 in those of eight (1 and 3 to 9) and pairs with none.
    const struct {
        const char* what;
        ValueStats source;
        std::vector<int> keys;  // the indexes of the keys paired
    } cases[] = {
        {"inside three keys' ranges", {210, 250, 20}, {3, 4, 5}},
        {"inside one", {7001, 7030, 30}, {2}},
        {"below the least value", {7000, 7030, 30}, {}},
        {"above the greatest", {7001, 7051, 30}, {}},
        {"more distinct values than a key has", {260, 300, 160}, {3}},
        {"numbers that five keys hold are probed", {195, 200, 30}, {1, 3, 4, 5, 7}},
        {"numbers that eight keys hold say nothing", {120, 180, 30}, {}},
        {"text lengths against text keys alone", {3, 6, 20, true}, {10}},
        {"no value", {0, 0, 0}, {}},
    };
    // Table 20 lies beyond the twelve tables of the keys, so the source is none of them.
    const FieldRef source = MakeFieldRef(20, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FieldRef> paired;
        for (const ScanCandidate& found : FindValueCandidates({source}, {c.source}, keys, keyStats)) {
            EXPECT_EQ(found.from, source);
            EXPECT_EQ(found.rule, ScanRule::Values);
            paired.push_back(found.to);
        }
        std::vector<FieldRef> expected;
        for (int k : c.keys) {
            expected.push_back(keys[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(paired, expected);
    }
    // A field is not paired with itself.
    EXPECT_TRUE(FindValueCandidates({keys[2]}, {keyStats[2]}, {keys[2]}, {keyStats[2]}).empty());
}

}  // namespace
