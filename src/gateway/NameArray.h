/*
 * Keeps names by position, each empty until set, and finds one by its exact text, giving the first
 * match's index or -1.
 */
#pragma once

#include <string>
#include <vector>

// A fixed-size array of names; resizing discards every name.
class CNameArray {
  public:
    explicit CNameArray(int count = 0) { SetSize(count); }
    virtual ~CNameArray() = default;

    int GetSize() const { return static_cast<int>(m_names.size()); }
    void SetSize(int n);
    void SetAt(int i, const std::string& text);
    void GetAt(int i, std::string& out) const;
    int Find(const std::string& name) const;

  private:
    std::vector<std::string> m_names;
};
