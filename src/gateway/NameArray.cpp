/*
 * Bounds-checked storage of names: SetSize makes the room, SetAt ignores an index outside it, and
 * GetAt then leaves out unchanged.
 */
#include "gateway/NameArray.h"

void CNameArray::SetSize(int n) {
    // Without this, resize would keep the old names.
    m_names.clear();
    m_names.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

void CNameArray::SetAt(int i, const std::string& text) {
    if (i >= 0 && i < GetSize()) {
        m_names[static_cast<std::size_t>(i)] = text;
    }
}

void CNameArray::GetAt(int i, std::string& out) const {
    if (i >= 0 && i < GetSize()) {
        out = m_names[static_cast<std::size_t>(i)];
    }
}

int CNameArray::Find(const std::string& name) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (m_names[static_cast<std::size_t>(i)] == name) {
            return i;
        }
    }
    return -1;
}
