#include "cli/ProgressLine.h"

#include <unistd.h>

#include <cstdio>

CProgressLine::CProgressLine() : m_enabled(isatty(STDERR_FILENO) == 1) {}

void CProgressLine::Show(const std::string& text) {
    if (!m_enabled) {
        return;
    }
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    m_shown = true;
}

void CProgressLine::Clear() {
    if (!m_shown) {
        return;
    }
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}
