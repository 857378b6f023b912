/*
 * Keeps the structure as parallel lists of tables and names, and hands each field call on to its
 * table's own object once the table index is checked. The table count has to be set first, since
 * setters ignore a table outside it. Field indexes are passed on as given.
 */
#include "schema/DbSchema.h"

void CDbSchema::SetTableCount(int n) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Emptied before resizing, as resize alone would keep old fields: going from 8 tables to 5
    // would leave the first five filled.
    m_tables.clear();
    m_tables.resize(size);
    m_names.assign(size, std::string());
    // Keys refer to fields by table index, so they cannot outlive the old list.
    m_declaredKeys.clear();
    m_unreadableKeys.clear();
    m_count = static_cast<int>(size);
}

void CDbSchema::SetTableName(int t, const std::string& name) {
    if (IsValid(t)) {
        m_names[static_cast<std::size_t>(t)] = name;
    }
}

int CDbSchema::GetTable(int t, std::string& name) const {
    if (!IsValid(t)) {
        return -1;
    }
    name = m_names[static_cast<std::size_t>(t)];
    return m_tables[static_cast<std::size_t>(t)].GetCount();
}

void CDbSchema::SetFieldCount(int t, int n) {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].SetCount(n);
    }
}

void CDbSchema::SetField(int t, int f, const std::string& name, const std::string& type,
                         const std::string& defaultValue) {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].SetField(f, name, type, defaultValue);
    }
}

// For an invalid t the outputs keep what the caller put in them, so initialise them first.
void CDbSchema::GetField(int t, int f, std::string& name, std::string& type, TypeClass& typeClass) const {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].GetField(f, name, type, typeClass);
    }
}

std::string CDbSchema::GetDefault(int t, int f) const {
    return IsValid(t) ? m_tables[static_cast<std::size_t>(t)].GetDefault(f) : std::string();
}

// The -1 for an invalid t has every bit set, so check for it before testing single flags.
int CDbSchema::GetFlags(int t, int f) const {
    return IsValid(t) ? m_tables[static_cast<std::size_t>(t)].GetFlags(f) : -1;
}

void CDbSchema::SetFlags(int t, int f, int flags) {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].SetFlags(f, flags);
    }
}

void CDbSchema::SetKey(int t, int f, const std::string& key) {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].SetKey(f, key);
    }
}

std::string CDbSchema::GetKey(int t, int f) const {
    return IsValid(t) ? m_tables[static_cast<std::size_t>(t)].GetKey(f) : std::string();
}

void CDbSchema::SetFacts(int t, int f, const FieldFacts& facts) {
    if (IsValid(t)) {
        m_tables[static_cast<std::size_t>(t)].SetFacts(f, facts);
    }
}

FieldFacts CDbSchema::GetFacts(int t, int f) const {
    return IsValid(t) ? m_tables[static_cast<std::size_t>(t)].GetFacts(f) : FieldFacts();
}
