/*
 * Seals a password with a key kept in a file and opens it again. Both directions start libsodium,
 * check the folder and only then touch the key; sealing may create the key file, opening never
 * does. The key is read back from disk in either case, so its owner, mode and size are checked
 * each time. The result is text made of a prefix and the Base64 of nonce and box, and the prefix
 * alone decides how a stored value is treated. Keys and binary buffers live in types that wipe
 * themselves on every return path.
 */
#include "settings/PasswordProtection.h"
#include "settings/PrivateProfile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool SodiumReady() {
    // A function-local static runs the initialisation once, even when several threads ask at the same time.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Key material on the stack, wiped whichever way the function that holds it is left.
struct SecretKey {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    SecretKey() = default;
    // Copying is forbidden so that no second copy of the key comes about by accident; functions
    // fill one by reference instead.
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

// A byte buffer that is wiped before its memory is given back.
struct WipedBuffer {
    std::vector<unsigned char> bytes;
    // The size is fixed here and should not grow later: a vector that reallocates gives its old
    // memory back without wiping it.
    explicit WipedBuffer(std::size_t size) : bytes(size) {}
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() {
        if (!bytes.empty()) {
            sodium_memzero(bytes.data(), bytes.size());
        }
    }
};

std::string KeyPath(const std::string& folder) {
    return folder + "/" + SECRET_KEY_FILE_NAME;
}

// Missing is kept apart from Unusable because only a missing file may lead to a new key. Treating
// an unreadable or odd file as missing would put the passwords sealed with it at risk.
enum class KeyLoad { Loaded, Missing, Unusable };

// Fills key from the file at path after checking the file. The caller must pass an empty error,
// because the checks below use its emptiness as their result. Missing leaves error empty, so the
// caller has to word that case itself.
KeyLoad LoadKey(const std::string& path, SecretKey& key, std::string& error) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the
    // regular-file check then refuses it. The checks use fstat on this descriptor, not the path,
    // so the file examined is the one that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return KeyLoad::Missing;
        }
        error = "Cannot read the key file " + path + ": " + std::strerror(errno) + ".";
        return KeyLoad::Unusable;
    }
    struct stat st {};
    // Whoever else can read the key can open the stored password, and whoever planted it knows it: as ssh
    // does with its private keys, such a file is refused rather than used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "The key file " + path + " is not a regular file; it is not used.";
    } else if (st.st_uid != ::geteuid()) {
        error = "The key file " + path + " belongs to user id " + std::to_string(st.st_uid) +
                ", not to you; it is not used. Remove it if you did not make it (passwords saved with it "
                "must then be entered again).";
    } else if ((st.st_mode & 077) != 0) {
        error = "The key file " + path + " can be read by others (mode " + FileModeText(st.st_mode) +
                "); it is not used. Make it private with: chmod 600 " + path;
    } else if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) {
        error = "The key file " + path + " holds " + std::to_string(st.st_size) + " bytes, not the " +
                std::to_string(crypto_secretbox_KEYBYTES) +
                " of a key; it is not used and is left as it is. Move it away to have a new key made "
                "(passwords saved with the old one must then be entered again).";
    }
    if (!error.empty()) {
        ::close(fd);
        return KeyLoad::Unusable;
    }
    std::size_t got = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so reading goes
    // on until the key is full. End of file or an error leaves the loop early, and the count below
    // catches both.
    while (got < sizeof key.bytes) {
        const auto n = ::read(fd, key.bytes + got, sizeof key.bytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != sizeof key.bytes) {
        error = "Cannot read the key file " + path + ".";
        return KeyLoad::Unusable;
    }
    return KeyLoad::Loaded;
}

// Writes the whole buffer, resuming after short writes and signals. A result of 0 counts as
// failure, since retrying it could loop for ever.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the key file unless another process got there first, then loads whichever key the file holds, so
// that two first saves at the same time end up with one key between them.
bool MakeOrLoadKey(const std::string& folder, SecretKey& key, std::string& error) {
    const std::string path = KeyPath(folder);
    switch (LoadKey(path, key, error)) {
        case KeyLoad::Loaded:
            return true;
        case KeyLoad::Unusable:
            return false;
        case KeyLoad::Missing:
            break;
    }

    // The new key is only a candidate. It never goes into the caller's key directly; the load at
    // the end does that, whichever process's file won. libsodium must have been started before
    // this point.
    SecretKey fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    // The key is written completely under a temporary name and then linked into place: link fails when the
    // name exists, and a reader never sees a key file that is only half written.
    std::string temp = folder + "/.secret.key.XXXXXX";
    // mkstemp replaces the X characters in place, so it needs the string's own writable memory.
    // The temporary file lies in the same folder because a hard link cannot cross file systems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "Cannot write a key file into " + folder + ": " + std::strerror(errno);
        return false;
    }
    // The content is flushed before the name secret.key exists, so that a crash should not leave
    // the final name on an empty or partial file.
    const bool written =
        ::fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.bytes, sizeof fresh.bytes) && ::fsync(fd) == 0;
    // Saved before close, which may change errno. The close comes first in the condition below so
    // that the descriptor is released even when writing failed.
    const int writeErr = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        error = "Cannot write the key file " + path + ": " + std::strerror(written ? errno : writeErr);
        return false;
    }
    // EEXIST here means another process made its key first. That is no error: the temporary file
    // is removed and the other key is loaded below. The errno of link is saved because unlink may
    // overwrite it.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErr = errno;
    ::unlink(temp.c_str());
    if (!linked && linkErr != EEXIST) {
        // Some file systems have no hard links; an exclusive create still keeps two writers apart.
        const int exclusive = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (exclusive >= 0) {
            const bool ok = WriteAll(exclusive, fresh.bytes, sizeof fresh.bytes) && ::fsync(exclusive) == 0;
            ::close(exclusive);
            if (!ok) {
                ::unlink(path.c_str());
                error = "Cannot write the key file " + path + ".";
                return false;
            }
        } else if (errno != EEXIST) {
            error = "Cannot make the key file " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // Flushing the folder makes the new name itself durable. It is done as well as possible: a
    // failure is ignored, as the key is already in place.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // The fresh key is not used even when this process won, so all callers end up with what the
    // file holds, after the same checks. An empty error means the file was Missing.
    if (LoadKey(path, key, error) != KeyLoad::Loaded) {
        if (error.empty()) {
            error = "The key file " + path + " vanished while it was made.";
        }
        return false;
    }
    return true;
}

}  // namespace

// Both prefixes count on each platform. If the Windows form were left out, UnprotectPassword would
// hand its encoded text back as if it were the password.
bool IsProtectedPassword(std::string_view stored) {
    return stored.starts_with(PROTECTED_PASSWORD_PREFIX) || stored.starts_with(DPAPI_PASSWORD_PREFIX);
}

std::optional<std::string> ProtectPassword(std::string_view password, const std::string& keyFolder,
                                           std::string& error) {
    if (!SodiumReady()) {
        error = "The encryption library could not be started.";
        return std::nullopt;
    }
    SecretKey key;
    // The folder is checked first, so no key is ever made in a folder that would be refused
    // afterwards.
    if (!CheckKeyFolder(keyFolder, error) || !MakeOrLoadKey(keyFolder, key, error)) {
        return std::nullopt;
    }
    // One buffer holds nonce, tag and ciphertext in stored order. A password of 8 bytes gives 24 +
    // 16 + 8 = 48 bytes.
    WipedBuffer sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = sealed.bytes.data();
    // Each save draws a new nonce, because a nonce must not be used twice with one key. Saving the
    // same password again therefore gives a different stored text.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                          key.bytes);

    // The length includes the terminating zero: 48 bytes need 64 characters, so 65 are reserved
    // and the resize below drops the last.
    const std::size_t encodedSize =
        sodium_base64_encoded_len(sealed.bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string encoded(encodedSize, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.bytes.data(), sealed.bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    return std::string(PROTECTED_PASSWORD_PREFIX) + encoded;
}

std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string& keyFolder) {
    std::string error;
    return UnprotectPassword(stored, keyFolder, error);
}

std::optional<std::string> UnprotectPassword(std::string_view stored, const std::string& keyFolder,
                                             std::string& error) {
    error.clear();
    if (!IsProtectedPassword(stored)) {
        return std::string(stored);
    }
    // This must come before the prefix is cut off below, which assumes the key file form.
    if (stored.starts_with(DPAPI_PASSWORD_PREFIX)) {
        error = "It was saved by Keelwick on Windows, protected for a Windows account, which cannot be "
                "opened here.";
        return std::nullopt;
    }
    if (!SodiumReady()) {
        error = "The encryption library could not be started.";
        return std::nullopt;
    }
    const std::string_view encoded = stored.substr(PROTECTED_PASSWORD_PREFIX.size());
    // Four characters decode to three bytes, and the extra 3 cover a last incomplete group: 64
    // characters give 51 bytes of room for 48.
    WipedBuffer sealed(encoded.size() / 4 * 3 + 3);
    std::size_t sealedSize = 0;
    const char* end = nullptr;
    // Decoding stops at the first foreign character, so end must reach the end of the text. At
    // least 24 + 16 = 40 bytes are required, which is exactly an empty password; with fewer, the
    // size subtractions below would wrap round.
    if (sodium_base642bin(sealed.bytes.data(), sealed.bytes.size(), encoded.data(), encoded.size(), nullptr,
                          &sealedSize, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.data() + encoded.size() ||
        sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        error = "The stored value is cut short or damaged.";
        return std::nullopt;
    }

    SecretKey key;
    if (!CheckKeyFolder(keyFolder, error)) {
        return std::nullopt;
    }
    switch (LoadKey(KeyPath(keyFolder), key, error)) {
        case KeyLoad::Loaded:
            break;
        case KeyLoad::Missing:
            error = "The key file " + KeyPath(keyFolder) + " that it was saved with is missing.";
            return std::nullopt;
        case KeyLoad::Unusable:
            return std::nullopt;
    }
    const unsigned char* nonce = sealed.bytes.data();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t boxSize = sealedSize - crypto_secretbox_NONCEBYTES;
    // The extra byte keeps the buffer from being empty when the password is. For 48 sealed bytes
    // the box is 24 and the password 24 - 16 = 8.
    WipedBuffer plain(boxSize - crypto_secretbox_MACBYTES + 1);
    // The tag is verified before anything is decrypted, so a wrong key and altered bytes fail
    // alike and the message has to name both causes.
    if (crypto_secretbox_open_easy(plain.bytes.data(), box, boxSize, nonce, key.bytes) != 0) {
        error = "It was saved with another key than the one in " + KeyPath(keyFolder) +
                ", or the stored value is damaged.";
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(plain.bytes.data()),
                       boxSize - crypto_secretbox_MACBYTES);
}

// Follows symbolic links, so the folder they lead to is the one judged. On success error is left
// as it was, not cleared.
bool CheckKeyFolder(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = "Cannot look at the folder " + folder + ": " + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "The path " + folder + " is not a folder.";
        return false;
    }
    // Who can write the folder can swap the key or the profile beside it (a Host of their own, say, to
    // which the opened password would then be sent).
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        error = "The profile folder " + folder + " belongs to user id " + std::to_string(st.st_uid) +
                ", not to you; its key is not used.";
        return false;
    }
    // Only write access matters here: 0755 & 022 is 0 and passes, while 0775 leaves 020 and is
    // refused.
    if ((st.st_mode & 022) != 0) {
        error = "The profile folder " + folder + " can be written by others (mode " + FileModeText(st.st_mode) +
                "); its key is not used. Make it private with: chmod 700 " + folder;
        return false;
    }
    return true;
}
