// The stored password on Windows: DPAPI in the current user's scope, so only this account on this machine
// (or its roaming profile) can open it.
#include "settings/PasswordProtection.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

namespace {

// Lets a unique_ptr release memory that Windows allocated with LocalAlloc, which delete or free
// must not be given.
struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// Bytes wiped before their memory is given back.
struct WipedBytes {
    // Resize this only while it is empty: growing a filled vector may free the old memory without
    // wiping it.
    std::vector<BYTE> bytes;
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() {
        if (!bytes.empty()) {
            ::SecureZeroMemory(bytes.data(), bytes.size());
        }
    }
};

// Words the calling thread's last Win32 error. Call it straight after the failure, before another
// API call can replace the code. Trailing line breaks, spaces and full stops are cut so the text
// fits inside the callers' sentences; without a system text it gives the number.
std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string shown = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) {
        ::LocalFree(text);
    }
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == ' ' ||
                              shown.back() == '.')) {
        shown.pop_back();
    }
    return shown;
}

// Encodes in two calls: the first, without a buffer, asks for the length, the second writes.
// NOCRLF keeps the result on one line.
std::optional<std::string> ToBase64(const BYTE* data, DWORD size) {
    DWORD length = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!::CryptBinaryToStringA(data, size, flags, nullptr, &length)) {
        return std::nullopt;
    }
    std::string text(length, '\0');
    if (!::CryptBinaryToStringA(data, size, flags, text.data(), &length)) {
        return std::nullopt;
    }
    // The measured length includes the terminating zero and the written length does not, so the
    // text is cut to the latter. The loop removes any zero that is still left.
    text.resize(length);
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

// Decodes text into out, measuring first and then writing. Empty text is refused here because
// IsBase64Text lets it through, and a length of 0 would make the API look for a terminating zero,
// which a string_view need not have.
bool FromBase64(std::string_view text, WipedBytes& out) {
    DWORD size = 0;
    DWORD skipped = 0;
    DWORD used = 0;
    if (text.empty() ||
        !::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                                &skipped, &used)) {
        return false;
    }
    out.bytes.resize(size);
    return ::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                  out.bytes.data(), &size, &skipped, &used) != FALSE &&
           size == out.bytes.size();
}

// A strict check ahead of the system decoder, which tolerates more, such as line breaks. The
// length must be a multiple of four, so a value cut to 10 characters fails. The position of '=' is
// left to the decoder.
bool IsBase64Text(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) {
            return false;
        }
    }
    return text.size() % 4 == 0;
}

}  // namespace

bool IsProtectedPassword(std::string_view stored) {
    return stored.starts_with(PROTECTED_PASSWORD_PREFIX) || stored.starts_with(DPAPI_PASSWORD_PREFIX);
}

// The key folder is ignored, as the account's keys do the work. The const_cast is needed because
// DATA_BLOB has no const form; the input is only read.
std::optional<std::string> ProtectPassword(std::string_view password, const std::string&, std::string& error) {
    DATA_BLOB plain{static_cast<DWORD>(password.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB sealed{};
    // No extra entropy is passed, and the opening call passes none either. The two must agree, or
    // stored passwords no longer open. UI_FORBIDDEN makes the call fail rather than show a prompt.
    if (!::CryptProtectData(&plain, L"Keelwick", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
        error = "Windows could not protect the password: " + LastErrorText() + ".";
        return std::nullopt;
    }
    // Owns the sealed bytes from here on, so both returns below free them.
    const std::unique_ptr<void, LocalFreeDeleter> release(sealed.pbData);
    const std::optional<std::string> encoded = ToBase64(sealed.pbData, sealed.cbData);
    if (!encoded) {
        error = "Windows could not encode the protected password: " + LastErrorText() + ".";
        return std::nullopt;
    }
    return std::string(DPAPI_PASSWORD_PREFIX) + *encoded;
}

std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string& keyFolder) {
    std::string error;
    return UnprotectPassword(stored, keyFolder, error);
}

std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string&, std::string& error) {
    error.clear();
    if (!IsProtectedPassword(stored)) {
        return std::string(stored);
    }
    // The key file form needs a key that this platform does not read, so it gets its own message
    // instead of being reported as damaged.
    if (stored.starts_with(PROTECTED_PASSWORD_PREFIX)) {
        error = "It was saved by Keelwick on Linux or macOS, protected with that system's key file, which "
                "cannot be opened here.";
        return std::nullopt;
    }
    const std::string_view encoded = stored.substr(DPAPI_PASSWORD_PREFIX.size());
    WipedBytes sealedBytes;
    if (!IsBase64Text(encoded) || !FromBase64(encoded, sealedBytes)) {
        error = "The stored value is cut short or damaged.";
        return std::nullopt;
    }
    DATA_BLOB sealed{static_cast<DWORD>(sealedBytes.bytes.size()), sealedBytes.bytes.data()};
    DATA_BLOB plain{};
    // The same call fails for a foreign account and for altered data, hence the several causes in
    // the message.
    if (!::CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
        error = "Windows could not open it for this account (" + LastErrorText() +
                "): it was saved by another user or on another machine, or the stored value is damaged.";
        return std::nullopt;
    }
    // The order matters: copy the password, wipe the system's buffer, then free it. The returned
    // string is an ordinary one, and wiping it is up to the caller.
    std::string password(reinterpret_cast<const char*>(plain.pbData), plain.cbData);
    ::SecureZeroMemory(plain.pbData, plain.cbData);
    ::LocalFree(plain.pbData);
    return password;
}

// There is no key file on Windows: the account's own keys protect the password, so any folder serves.
bool CheckKeyFolder(const std::string&, std::string& error) {
    // Clearing error matters because callers may judge the folder by an empty error as well as by
    // the result.
    error.clear();
    return true;
}
