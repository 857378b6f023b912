// A TCP relay on loopback that adds a fixed round-trip time, so that the benchmarks can show what a
// request costs over a real network: every byte reaches the other side half the delay after it was sent,
// and a connection takes one whole delay to open, as a TCP handshake does.
//
//   delay_proxy --to PORT [--delay-ms MS]
//
// Prints the port it listens on (127.0.0.1), then relays until it is ended with a signal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string data;  // empty: the sender closed its side
};

// One direction of a connection: a reader that stamps each chunk with its time of arrival, and a
// writer that hands it on once it is due, so the delay adds latency without limiting throughput.
class CDelayLine {
  public:
    CDelayLine(int from, int to, Clock::duration delay) : m_from(from), m_to(to), m_delay(delay) {}

    void Run() {
        std::thread writer([this] { Write(); });
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_from, buffer, sizeof buffer);
            Push(n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string());
            if (n <= 0) {
                break;
            }
        }
        writer.join();
    }

  private:
    void Push(std::string data) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({Clock::now() + m_delay, std::move(data)});
        m_ready.notify_one();
    }

    void Write() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty(); });
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.data.empty()) {
                ::shutdown(m_to, SHUT_WR);
                return;
            }
            std::size_t sent = 0;
            while (sent < chunk.data.size()) {
                const ssize_t n = ::write(m_to, chunk.data.data() + sent, chunk.data.size() - sent);
                if (n <= 0) {
                    ::shutdown(m_from, SHUT_RD);
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    int m_from;
    int m_to;
    Clock::duration m_delay;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_queue;
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void Relay(int client, int upstreamPort, Clock::duration roundTrip) {
    // The handshake of a real connection takes a round trip before the first byte can go.
    std::this_thread::sleep_for(roundTrip);
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(upstreamPort);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (upstream >= 0) {
            ::close(upstream);
        }
        return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    CDelayLine up(client, upstream, roundTrip / 2), down(upstream, client, roundTrip / 2);
    std::thread toServer([&up] { up.Run(); });
    down.Run();
    toServer.join();
    ::close(client);
    ::close(upstream);
}

}  // namespace

int main(int argc, char** argv) {
    int upstreamPort = 0;
    long delayMs = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--to") == 0) {
            upstreamPort = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--delay-ms") == 0) {
            delayMs = std::atol(argv[i + 1]);
        }
    }
    if (upstreamPort <= 0 || delayMs < 0) {
        std::fprintf(stderr, "usage: delay_proxy --to PORT [--delay-ms MS]\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("delay_proxy");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    const auto roundTrip = std::chrono::milliseconds(delayMs);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        std::thread(Relay, client, upstreamPort, roundTrip).detach();
    }
}
