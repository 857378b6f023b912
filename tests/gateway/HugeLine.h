#pragma once

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>
#include <string_view>

// A line of zero bytes followed by a short tail, more than 4 GiB long if need be, that costs next to no
// memory: an anonymous mapping, read-only but for its last page, which holds the tail. Reading the zeros
// maps the kernel's shared zero page, so only the page tables grow.
class HugeLine {
  public:
    HugeLine(std::size_t zeros, std::string_view tail) {
#if defined(_WIN32)
        // Windows has no reserve-only mapping that reads as zeros without committing the memory.
        (void)zeros;
        (void)tail;
        m_why = "Windows cannot map a line of this size without committing its memory";
#elif defined(__SANITIZE_THREAD__)
        // ThreadSanitizer records every byte read in shadow memory of its own: reading 4 GiB of zeros would
        // cost 16 GiB there.
        m_why = "ThreadSanitizer would need 4 bytes of shadow memory for every byte of the line";
        return;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
        m_why = "ThreadSanitizer would need 4 bytes of shadow memory for every byte of the line";
        return;
#endif
#endif
#ifndef _WIN32
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t length = zeros + tail.size();
        if (tail.size() > page) {
            return;
        }
        m_size = (length + page - 1) / page * page;
        void* memory = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        m_memory = static_cast<char*>(memory);
        if (::mprotect(m_memory + m_size - page, page, PROT_READ | PROT_WRITE) != 0) {
            ::munmap(m_memory, m_size);
            m_memory = nullptr;
            return;
        }
        // The line is the last `length` bytes of the mapping, so that its tail lies in the writable page.
        std::memcpy(m_memory + m_size - tail.size(), tail.data(), tail.size());
        m_line = std::string_view(m_memory + (m_size - length), length);
#endif
    }
    ~HugeLine() {
#ifndef _WIN32
        if (m_memory != nullptr) {
            ::munmap(m_memory, m_size);
        }
#endif
    }
    HugeLine(const HugeLine&) = delete;
    HugeLine& operator=(const HugeLine&) = delete;

    // Empty when the mapping could not be made; Why() then says why.
    std::string_view Line() const { return m_line; }
    const char* Why() const { return m_why; }

  private:
    char* m_memory = nullptr;
    std::size_t m_size = 0;
    std::string_view m_line;
    const char* m_why = "no address space for a mapping of that size";
};
