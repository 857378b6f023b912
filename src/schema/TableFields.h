#pragma once

#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

// What desc says of a field beside its type and default: whether it takes NULL, whether it has no
// default at all (desc's Default is NULL), and its Extra column (auto_increment, a generated column).
// A field that desc did not describe so takes NULL and has the default it was given.
struct FieldFacts {
    bool nullable = true;
    bool defaultNull = false;
    std::string extra;
};

// The fields of one table. Every operation accepts any index; an invalid one touches nothing.
class CTableFields {
  public:
    CTableFields() = default;
    virtual ~CTableFields() = default;

    void SetCount(int n);
    int GetCount() const { return m_count; }
    void SetField(int f, const std::string& name, const std::string& type, const std::string& defaultValue);
    void GetField(int f, std::string& name, std::string& type, TypeClass& typeClass) const;
    std::string GetDefault(int f) const;
    int GetFlags(int f) const;
    void SetFlags(int f, int flags);
    // The Key column of desc (PRI, UNI, MUL or empty), as the server wrote it. SetField clears it, so a
    // loader sets it after the field.
    void SetKey(int f, const std::string& key);
    std::string GetKey(int f) const;
    // As with SetKey: SetField resets the facts, so a loader sets them after the field.
    void SetFacts(int f, const FieldFacts& facts);
    FieldFacts GetFacts(int f) const;

  private:
    bool IsValid(int f) const { return f >= 0 && f < m_count; }

    std::vector<int> m_flags;
    int m_count = 0;
    std::vector<std::string> m_names;
    std::vector<std::string> m_types;
    std::vector<TypeClass> m_typeClasses;
    std::vector<std::string> m_defaults;
    std::vector<std::string> m_keys;
    std::vector<FieldFacts> m_facts;
};
