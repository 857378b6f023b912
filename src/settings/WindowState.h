#pragma once

#include <optional>
#include <string>

// What the main window remembers between runs, kept in profile section "Window" beside the connection
// settings (whose keys it never touches). The window's own encodings (geometry, list columns) are
// stored as the window gives them; the core only keeps them.
struct WindowState {
    std::string geometry;              // the window's size, place and maximized state
    std::optional<int> typeFilter;     // TypeClass bits of the ticked type boxes
    std::string listColumns;           // the results list's column widths
    std::string table1, field1;        // the field chosen in tree 1 (empty: none)
    std::string table2, field2;        // the field chosen in tree 2
};

// Reads section "Window" of the profile; a missing profile, section or key leaves its member empty.
WindowState ReadWindowState(const std::string& profilePath);

// Writes section "Window" of the profile, keeping every other line. False with a description in error
// when it cannot be written (a value that would break the file's lines, no folder, no write access).
bool WriteWindowState(const WindowState& state, const std::string& profilePath, std::string& error);

// Whether a Delete asks before it removes rows (profile section "Delete", key "Ask"); on unless the
// operator turned it off.
bool ReadAskBeforeDelete(const std::string& profilePath);
bool WriteAskBeforeDelete(const std::string& profilePath, bool ask, std::string& error);
