/*
 * Reads one line from /dev/tty with echo off, so redirected stdin or stdout does not matter. The
 * saved settings are also kept in globals, where the signal handler finds them. Handlers go in
 * before echo is turned off and come out after it is back, so a signal in between still restores
 * the terminal. Because of those globals, only one prompt may run at a time.
 */
#include "cli/PasswordPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace {

// What a signal handler needs to put the terminal back; only async-signal-safe calls touch it there.
int g_ttyFd = -1;
struct termios g_saved;
volatile std::sig_atomic_t g_restoreArmed = 0;

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreAndReraise(int signal) {
    if (g_restoreArmed) {
        tcsetattr(g_ttyFd, TCSAFLUSH, &g_saved);
        const char newline = '\n';
        [[maybe_unused]] ssize_t ignored = write(g_ttyFd, &newline, 1);
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The signal is blocked while its handler runs, so raise leaves it pending, and the default
    // action ends the process once the handler returns.
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

std::optional<std::string> PromptPassword(const std::string& prompt) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return std::nullopt;
    }

    struct sigaction previous[std::size(HANDLED_SIGNALS)];
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = RestoreAndReraise;
    sigemptyset(&handler.sa_mask);
    g_ttyFd = fd;
    g_saved = saved;
    // Armed last, when the descriptor and settings the handler uses are in place.
    g_restoreArmed = 1;
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
        sigaction(HANDLED_SIGNALS[i], &handler, &previous[i]);
    }

    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Line mode lets the terminal handle backspace before read sees the text.
    quiet.c_lflag |= ICANON;
    std::optional<std::string> password;
    if (tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        [[maybe_unused]] ssize_t shown = write(fd, prompt.data(), prompt.size());
        std::string text;
        char c;
        bool ended = false;
        for (;;) {
            const ssize_t n = read(fd, &c, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            if (c == '\n' || c == '\r') {
                ended = true;
                break;
            }
            text.push_back(c);
        }
        tcsetattr(fd, TCSAFLUSH, &saved);
        const char newline = '\n';
        [[maybe_unused]] ssize_t shownNewline = write(fd, &newline, 1);
        // Enter alone gives an empty password; end of input with nothing typed gives nullopt.
        if (ended || !text.empty()) {
            password = std::move(text);
        }
    }

    // Disarmed before the descriptor is closed.
    g_restoreArmed = 0;
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
        sigaction(HANDLED_SIGNALS[i], &previous[i], nullptr);
    }
    g_ttyFd = -1;
    close(fd);
    return password;
}
