#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanValues.h"
#include "support/CatalogBuilder.h"
#include "support/FoundCandidates.h"

namespace {

TEST(ScanValuesTest, SourcesAreUnpairedIntegerFieldsThatAreNoKeys) {
    const CDbSchema schema = MakeCatalog({
        {"users", {{"id", "int", "PRI"}, {"badge", "int", "UNI"}, {"score", "int"}, {"nick", "varchar(9)"}}},
        {"visits", {{"id", "bigint", "PRI"}, {"user_id", "int"}, {"page", "int"}, {"spent", "double"}}},
        {"pairs", {{"a", "int", "PRI"}, {"b", "int", "PRI"}}},
        {"tags", {{"code", "varchar(9)", "PRI"}, {"rank", "int", "UNI"}}},
    });
    const std::vector<ScanCandidate> named = FoundCandidates(schema);
    auto titles = [&schema](const std::vector<FieldRef>& fields) {
        std::vector<std::string> out;
        for (FieldRef f : fields) {
            out.push_back(Title(schema, f));
        }
        return out;
    };
    EXPECT_EQ(titles(ValueScanSources(schema, named, NO_FIELD)),
              (std::vector<std::string>{"users.score", "visits.page", "pairs.a", "pairs.b"}));
    EXPECT_EQ(titles(ValueScanSources(schema, named, FindField(schema, "visits", "page"))),
              (std::vector<std::string>{"visits.page"}));
    EXPECT_TRUE(ValueScanSources(schema, named, FindField(schema, "visits", "user_id")).empty());
    // The targets are what a reference points at: a table's one-field primary key, else its unique keys;
    // of them the integers (tags is keyed by its code, not by its unique rank).
    EXPECT_EQ(titles(ValueScanTargets(schema)), (std::vector<std::string>{"users.id", "visits.id"}));
}

TEST(ScanValuesTest, EachTableIsReadOnceAndRequestsKeepToTheLimits) {
    const CDbSchema schema = MakeCatalog({
        {"a", {{"id", "int", "PRI"}, {"x", "int"}}},
        {"b", {{"id", "int", "PRI"}}},
        {"c", {{"id", "int", "PRI"}, {"y", "int"}, {"z", "int"}}},
    });
    const std::vector<FieldRef> fields = {FindField(schema, "a", "x"), FindField(schema, "c", "y"),
                                          FindField(schema, "c", "z"), FindField(schema, "a", "id"),
                                          FindField(schema, "b", "id")};
    EXPECT_EQ(PlanValueStatsQueries(schema, fields),
              (std::vector<std::string>{
                  "select 0, min(nullif(x, 0)), max(nullif(x, 0)), count(distinct nullif(x, 0)), "
                  "min(nullif(id, 0)), max(nullif(id, 0)), count(distinct nullif(id, 0)) from a union all "
                  "select 2, min(nullif(y, 0)), max(nullif(y, 0)), count(distinct nullif(y, 0)), "
                  "min(nullif(z, 0)), max(nullif(z, 0)), count(distinct nullif(z, 0)) from c union all "
                  "select 1, min(nullif(id, 0)), max(nullif(id, 0)), count(distinct nullif(id, 0)), "
                  "null, null, null from b"}));
    EXPECT_EQ(PlanValueStatsQueries(schema, fields, {2, 1 << 20}).size(), 2u);
    EXPECT_EQ(PlanValueStatsQueries(schema, fields, {100, 10}).size(), 3u) << "a table too long goes alone";
    EXPECT_TRUE(PlanValueStatsQueries(schema, {}).empty());
}

TEST(ScanValuesTest, ARangeHeldByAFewKeysPairsWithThem) {
    const std::vector<FieldRef> keys = {MakeFieldRef(0, 0), MakeFieldRef(1, 0), MakeFieldRef(2, 0),
                                        MakeFieldRef(3, 0), MakeFieldRef(4, 0), MakeFieldRef(5, 0)};
    const std::vector<ValueStats> keyStats = {{1, 10, 10},   {101, 200, 100}, {7001, 7050, 50},
                                              {1, 500, 400}, {100, 300, 150}, {50, 250, 200}};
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
        {"numbers that four keys hold say nothing", {120, 180, 30}, {}},
        {"no value", {0, 0, 0}, {}},
    };
    const FieldRef source = MakeFieldRef(6, 1);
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
