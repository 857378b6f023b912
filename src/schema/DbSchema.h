#pragma once

#include <memory>
#include <string>
#include <vector>

#include "schema/DeclaredKey.h"
#include "schema/TableFields.h"

// The picture of the database structure: tables in the order the gateway listed them.
class CDbSchema {
  public:
    CDbSchema() = default;
    virtual ~CDbSchema() = default;

    int GetTableCount() const { return m_count; }
    void SetTableCount(int n);
    void SetTableName(int t, const std::string& name);
    // Copies the name of table t and returns its field count; -1 (name untouched) for an invalid t.
    int GetTable(int t, std::string& name) const;

    void SetFieldCount(int t, int n);
    void SetField(int t, int f, const std::string& name, const std::string& type,
                  const std::string& defaultValue);
    void GetField(int t, int f, std::string& name, std::string& type, TypeClass& typeClass) const;
    std::string GetDefault(int t, int f) const;
    int GetFlags(int t, int f) const;
    void SetFlags(int t, int f, int flags);
    void SetKey(int t, int f, const std::string& key);
    std::string GetKey(int t, int f) const;
    void SetFacts(int t, int f, const FieldFacts& facts);
    FieldFacts GetFacts(int t, int f) const;

    // The foreign keys the server declares, as the last load read them; a new table count clears them.
    void SetDeclaredKeys(std::vector<DeclaredKey> keys) { m_declaredKeys = std::move(keys); }
    const std::vector<DeclaredKey>& GetDeclaredKeys() const { return m_declaredKeys; }
    // The declared keys that name a table or a field the structure lacks: the account may not read it,
    // or it is gone. Their names are as the server wrote them, and from/to are NO_FIELD.
    void SetUnreadableKeys(std::vector<DeclaredKey> keys) { m_unreadableKeys = std::move(keys); }
    const std::vector<DeclaredKey>& GetUnreadableKeys() const { return m_unreadableKeys; }

  private:
    bool IsValid(int t) const { return t >= 0 && t < m_count; }

    std::vector<CTableFields> m_tables;
    std::vector<std::string> m_names;
    std::vector<DeclaredKey> m_declaredKeys;
    std::vector<DeclaredKey> m_unreadableKeys;
    int m_count = 0;
};
