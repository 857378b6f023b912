#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"
#include "statements/Statements.h"

// Which rule found a candidate, so that every line of a scan can say why it is there. The naming rules
// are tried in this order, but for TableName, which comes before Parent; a field's candidates of a later
// rule stand behind those of an earlier one.
enum class ScanRule {
    Parent,       // parent, parent_id or <table>_parent: the key of the field's own table
    TableName,    // the name ends in a table's name (post_id, comment_post_ID, rev_page): that table's key
    KeyName,      // the name of a key that names one table's rows (groupid -> usergroups.groupid)
    TableKey,     // a table's name followed by the name of one of its keys (CountryCode -> Country.Code)
    TableSuffix,  // a table's name followed by key, code, no, nr, num or ref (p_brandkey -> brand)
    KeyRole,      // such a key's name with a role around it (owner_groupid, nodeid_parent, nodeid2)
    Prefixed,     // the same name less each table's own field prefix (l_partkey -> p_partkey)
    Role,         // a role word and the key's suffix or name, or the key's name and a role: the own table's key
    Values,       // no name: the values of an integer field all lie among those of a key
    Declared,     // a foreign key that the server itself declares
};

std::string_view ScanRuleName(ScanRule rule);

// A relationship that the structure implies: the values of `from` should all be found in `to`.
struct ScanCandidate {
    FieldRef from = NO_FIELD;
    FieldRef to = NO_FIELD;
    ScanRule rule = ScanRule::TableName;
    // Among the rules that pair `from`, the place of this one: 0 for the first. The data may refute a
    // field's first rule; its candidates of the next rule are then the ones to judge.
    int tier = 0;
    // A name that says little by itself (a table's name with no key suffix, a text field named like
    // another table's text key, a role word): the data must bear it out before it is listed as a
    // relationship (IsUnconfirmed).
    bool weak = false;
    // One of several readings of the field's tier that the data decides between (keys of one name in
    // several tables, a parent name that also names another table): the best supported one is kept.
    bool alike = false;
    // An integer field whose type is much smaller than the key's or whose values are only 0 and 1: a
    // flag, which no count can confirm as a reference.
    bool flag = false;
    // The data could not tell this reading from another one equally well supported.
    bool undecided = false;
};

// The most candidates a scan lists: each costs a count on the server (about 0.3 ms) and some 600 bytes in
// keelwick-check (its count, its line of the report), so a million is minutes of the server's time and
// 600 MB here, far more than any real schema implies (8,000 tables of nine fields imply 40,000).
inline constexpr std::size_t MAX_SCAN_CANDIDATES = 1000000;

// The most tables whose keys may share a name and still be told apart by the data: a field of that name is
// counted against each of them. More say nothing of which one is meant.
inline constexpr std::size_t MAX_ALIKE_KEYS = 3;

// The role words that, with the key's suffix (sourceid, master_id) or before the own table's key name
// (master_taskid), make a field a reference to a row of its own table; and the roles that follow a key's
// name (stepid_next, id_prev).
inline constexpr std::string_view ROLE_WORDS[] = {"master", "source", "src",  "target", "origin", "original",
                                                  "orig",   "root",   "base", "prev",   "previous", "next",
                                                  "linked", "related", "successor", "predecessor", "replaced_by",
                                                  "merged_into", "copy_of", "duplicate_of"};
inline constexpr std::string_view ROLE_SUFFIXES[] = {"next", "prev", "previous", "from", "to",     "old",
                                                     "new",  "src",  "dst",      "orig", "source", "target"};

// The implied relationships of a catalog, each pair once, in catalog order of `from`, then by tier, then
// in catalog order of `to`.
//
// A target is a key: a field whose Key column is UNI, or PRI where it is the only PRI field of its table
// (a field that is only part of a composite key identifies nothing by itself). A table's key is its
// primary key, or where it has no single-column one, each of its unique keys.
//
// Names compare ignoring ASCII case, and a table's name also without its underscores (pay_type answers to
// paytype). Tables: when most of them (three in four, at least two) begin with one prefix ending in "_"
// (wp_, mw_, app_), a table that carries it answers to its name without it as well as to its whole name,
// and to the singular or plural of either (categories: category; box: boxes). Fields: a table's own field
// prefix is the part up to the first "_" that more than half of its fields (at least two) begin with (rev_
// in a table of rev_id, rev_page, rev_actor). A word starts at the start of a name, after "_", or at a
// capital after a small letter.
//
// The rules, in the order of ScanRule but for TableName, which comes first. Each is tried on every field;
// a pair that an earlier rule of the field found is not listed again, and a rule whose pairs were all
// listed takes no tier.
//  - TableName: the name less a trailing _id or id (without one, the candidate is weak). What is left after
//    a head of the own table's name ending in "_" (parent_id in big_child: big_parent), the longest head
//    first; else the longest word-starting tail of what is left that a table answers to: that table's
//    key. A table that answers to the tail exactly wins over one that answers to it as singular or
//    plural. A name of the field's own table says what the row is.
//  - Parent: the name, or the name less the own field prefix, is parent, parent_id or parentid, or the
//    name is one the table answers to followed by _parent or _parent_id: the own table's key. Behind
//    TableName, so that a parent_id beside a table named parent refers to it unless the data refutes it.
//  - KeyName: the name equals that of a key of another table, where the key names its table (begins with
//    the table's own field prefix, or with a name the table answers to and "_": product_code in
//    products), or where it is the key of that one table alone and no word that any table's key could
//    be (id, code, name, email, uuid, key): groupid of usergroups. Else, where the keys of two to
//    MAX_ALIKE_KEYS tables have the name, each of them (alike); a field that is one of those keys is
//    paired with the others so, as a one-to-one extension refers to the table it extends. A text against
//    a text key that does not name its table is weak.
//  - TableKey: a word-starting part that a table answers to, then (after an optional "_") the whole name
//    of one of that table's keys: country_code, CountryCode, countryiso.
//  - TableSuffix: as TableName, with key, code, no, nr, num or ref (after an optional "_") in place of id.
//  - KeyRole: such a key's name (or, alike, one that a few tables' keys share) with digits after it
//    (nodeid2), or a word before or after it (owner_groupid, nodeid_parent); the key may be its own
//    table's. Weak as KeyName is.
//  - Prefixed: the name less the own field prefix equals the name of a key of another table less that
//    table's own field prefix (l_partkey: p_partkey), where the rest is no generic word and no other
//    table's key has it.
//  - Role: a word of ROLE_WORDS followed by the own key's name or, for a key whose name ends in id, by id
//    alone (sourceid, master_taskid); or the own key's name followed by a word of ROLE_SUFFIXES
//    (stepid_next); the own field prefix set aside on both sides: the own table's key. Weak.
// A weak candidate from an integer field whose type is a quarter of the key's size or less is a flag.
// A rule finds only pairs of the same type class (widths and signedness may differ), and never pairs a
// field with itself. With onlyFrom set, only the candidates of that field.
//
// Linear in the size of the catalog: the names are hashed once, and each field looks up its few tails.
// The candidates are not: names that many tables answer to (tables whose names differ only in letter
// case), or a table of many unique keys, pair every such field with every such key. So past `limit`
// candidates the scan stops, and returns none with an error text that says so; error is empty otherwise.
std::vector<ScanCandidate> FindScanCandidates(const CDbSchema& schema, FieldRef onlyFrom, std::string& error,
                                              std::size_t limit = MAX_SCAN_CANDIDATES);

// The candidates of tier 0 alone: what the names say first of every field.
std::vector<ScanCandidate> FirstTierCandidates(const std::vector<ScanCandidate>& candidates);

// True for a key name that any table could have and that therefore says nothing of which table is meant.
bool IsGenericKeyName(std::string_view lowerName);

// select count(*) from T1 a left join T2 b on a.k1 = b.k2 where b.k2 is null (the check's own test of no
// partner, NoPartnerTest): the number of orphan rows
// that the orphan-row query of the same two keys lists.
std::string BuildOrphanCountQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2,
                                  NullKeys nullKeys = NullKeys::Listed);
