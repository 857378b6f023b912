#pragma once

#include <string>

// One status line on stderr that rewrites itself, shown only when stderr is a terminal so that logs and
// pipes stay clean.
class CProgressLine {
  public:
    CProgressLine();
    ~CProgressLine() { Clear(); }
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    void Show(const std::string& text);
    // Removes the line, so that a message or the shell prompt starts on a clean line.
    void Clear();

  private:
    bool m_enabled;
    bool m_shown = false;
};
