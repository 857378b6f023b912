/*
 * Keeps the fields of one table as parallel arrays, where one index means the same field in each.
 * SetCount sizes them all and has to come first, because setters ignore an index outside the count
 * and getters answer it with a neutral value or leave their outputs alone. SetField then fills a
 * slot and resets its flags, key and facts, so those are set after it.
 */
#include "schema/TableFields.h"

void CTableFields::SetCount(int n) {
    // A negative count gives an empty table. assign overwrites existing slots too, so a second
    // call keeps nothing of the earlier fields.
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    m_flags.assign(size, 0);
    m_names.assign(size, std::string());
    m_types.assign(size, std::string());
    m_typeClasses.assign(size, 0);
    m_defaults.assign(size, std::string());
    m_keys.assign(size, std::string());
    m_facts.assign(size, FieldFacts());
    m_count = static_cast<int>(size);
}

void CTableFields::SetField(int f, const std::string& name, const std::string& type,
                            const std::string& defaultValue) {
    if (!IsValid(f)) {
        return;
    }
    const auto i = static_cast<std::size_t>(f);
    m_names[i] = name;
    m_defaults[i] = defaultValue;
    // Lower-cased before it is classified, since ClassifyType compares with lower-case names:
    // "INT(11)" is kept as "int(11)" and becomes TYPE_INTEGER.
    m_types[i] = AsciiLower(type);
    m_typeClasses[i] = ClassifyType(m_types[i]);
    m_flags[i] = 0;
    m_keys[i].clear();
    m_facts[i] = FieldFacts();
}

void CTableFields::GetField(int f, std::string& name, std::string& type, TypeClass& typeClass) const {
    if (!IsValid(f)) {
        return;
    }
    const auto i = static_cast<std::size_t>(f);
    name = m_names[i];
    type = m_types[i];
    typeClass = m_typeClasses[i];
}

std::string CTableFields::GetDefault(int f) const {
    return IsValid(f) ? m_defaults[static_cast<std::size_t>(f)] : std::string();
}

int CTableFields::GetFlags(int f) const {
    // The -1 of an invalid index has each flag bit set, so compare with it before testing a mask.
    return IsValid(f) ? m_flags[static_cast<std::size_t>(f)] : -1;
}

void CTableFields::SetFlags(int f, int flags) {
    if (IsValid(f)) {
        m_flags[static_cast<std::size_t>(f)] = flags;
    }
}

void CTableFields::SetKey(int f, const std::string& key) {
    if (IsValid(f)) {
        m_keys[static_cast<std::size_t>(f)] = key;
    }
}

std::string CTableFields::GetKey(int f) const {
    return IsValid(f) ? m_keys[static_cast<std::size_t>(f)] : std::string();
}

void CTableFields::SetFacts(int f, const FieldFacts& facts) {
    if (IsValid(f)) {
        m_facts[static_cast<std::size_t>(f)] = facts;
    }
}

FieldFacts CTableFields::GetFacts(int f) const {
    return IsValid(f) ? m_facts[static_cast<std::size_t>(f)] : FieldFacts();
}
