#pragma once

#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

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

  private:
    bool IsValid(int f) const { return f >= 0 && f < m_count; }

    std::vector<int> m_flags;
    int m_count = 0;
    std::vector<std::string> m_names;
    std::vector<std::string> m_types;
    std::vector<TypeClass> m_typeClasses;
    std::vector<std::string> m_defaults;
    std::vector<std::string> m_keys;
};
