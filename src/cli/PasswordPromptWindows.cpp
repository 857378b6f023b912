// The password prompt on the Windows console: CONIN$/CONOUT$ stand for /dev/tty, the console's echo mode
// for the terminal's. Ctrl+C puts the echo back before the program ends.
#include "cli/PasswordPrompt.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace {

std::atomic<HANDLE> g_input{nullptr};
std::atomic<DWORD> g_savedMode{0};

BOOL WINAPI RestoreOnBreak(DWORD) {
    if (HANDLE input = g_input.load(); input != nullptr) {
        ::SetConsoleMode(input, g_savedMode.load());
    }
    return FALSE;
}

}  // namespace

std::optional<std::string> PromptPassword(const std::string& prompt) {
    HANDLE input = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    DWORD saved = 0;
    if (!::GetConsoleMode(input, &saved)) {
        ::CloseHandle(input);
        return std::nullopt;
    }
    HANDLE output = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    g_savedMode = saved;
    g_input = input;
    ::SetConsoleCtrlHandler(RestoreOnBreak, TRUE);

    std::optional<std::string> password;
    const DWORD quiet = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT;
    if (::SetConsoleMode(input, quiet)) {
        DWORD written = 0;
        if (output != INVALID_HANDLE_VALUE) {
            ::WriteConsoleA(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
        }
        // Read as UTF-16 and kept as UTF-8, as a Linux terminal gives it: the console's own input code page
        // (an OEM one, as a rule) would send other bytes for any letter outside ASCII.
        std::wstring typed;
        bool ended = false;
        for (;;) {
            wchar_t c = 0;
            DWORD got = 0;
            if (!::ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) {
                break;
            }
            if (c == L'\n' || c == L'\r') {
                ended = true;
                break;
            }
            typed.push_back(c);
        }
        std::string text;
        if (!typed.empty()) {
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), nullptr,
                                                   0, nullptr, nullptr);
            text.resize(static_cast<std::size_t>(size));
            ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), text.data(), size, nullptr,
                                  nullptr);
            ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
        }
        // The console hands over CR LF; the LF still waiting is the end of this line, not the next.
        ::FlushConsoleInputBuffer(input);
        ::SetConsoleMode(input, saved);
        if (output != INVALID_HANDLE_VALUE) {
            ::WriteConsoleA(output, "\r\n", 2, &written, nullptr);
        }
        if (ended || !text.empty()) {
            password = std::move(text);
        }
    }
    ::SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    g_input = nullptr;
    if (output != INVALID_HANDLE_VALUE) {
        ::CloseHandle(output);
    }
    ::CloseHandle(input);
    return password;
}
