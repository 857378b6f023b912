#pragma once

// Protection of the stored password with a key that only the user's account can read.
//
// Stored form: "kwk1:" followed by standard Base64 (with padding) of nonce || box, where nonce is
// crypto_secretbox_NONCEBYTES (24) random bytes and box is crypto_secretbox_easy of the password's bytes
// (16-byte tag, then the ciphertext, as long as the password). Any value that does not start with the prefix
// is a password stored in plain text.
//
// Key: crypto_secretbox_KEYBYTES (32) random bytes, the whole content of the file "secret.key" (mode 0600)
// in the profile's folder. It is made on the first protection and never replaced: a key file of any other
// size is an error, since replacing it would lose every password protected with it. A key file that is not
// this user's, or that others can read, and a folder that others can write, are refused.

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view PROTECTED_PASSWORD_PREFIX = "kwk1:";
inline constexpr std::string_view DPAPI_PASSWORD_PREFIX = "kwkdpapi1:";
inline constexpr const char* SECRET_KEY_FILE_NAME = "secret.key";

// Whether a stored value is in a protected form, this platform's or the other's (by its prefix; its
// content is not checked).
bool IsProtectedPassword(std::string_view stored);

// The protected form of password, with the key of keyFolder made first when it does not exist yet (keyFolder
// must exist). nullopt with a description in error when there is no usable key or the library fails.
std::optional<std::string> ProtectPassword(std::string_view password, const std::string& keyFolder,
                                           std::string& error);

// The password a stored value stands for: a plain value as it is, a protected one opened with the key of
// keyFolder. nullopt when a protected value cannot be opened (no key, another key, damaged value, a key or
// folder that others could have read or changed); error then says why, in sentences that name files and
// causes, never a value.
std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string& keyFolder);
std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string& keyFolder,
                                             std::string& error);

// Empty error when keyFolder is a folder of this user (or root) that no one else can write; a key in any
// other folder is not trusted.
bool CheckKeyFolder(const std::string& keyFolder, std::string& error);
