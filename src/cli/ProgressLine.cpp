#include "cli/ProgressLine.h"

#include <unistd.h>

#include <cstdio>

#include "gateway/ShownText.h"

CProgressLine::CProgressLine() : m_enabled(isatty(STDERR_FILENO) == 1) {}

void CProgressLine::Show(const std::string& text) {
    if (!m_enabled) {
        return;
    }
    // The text names tables and fields of the server, which may hold escape sequences of their own.
    std::fprintf(stderr, "\r%s\x1b[K", EscapeControlBytes(text).c_str());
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
