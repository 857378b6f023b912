// Measures how fast the result set takes a large reply and what it costs in memory.
//   build/bench/result_set_bench [rows] [escaped]
// "escaped" reads the lines as the extended reply does (MySQL escapes), with every tenth name NULL.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/ResultSet.h"

namespace {

// Converts the clock's integer ticks to fractional seconds, so that short intervals don't round to
// zero.
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// This is the highest resident size the process has reached so far, so it can only grow. On Linux
// ru_maxrss is in KiB, which is why the report divides the difference by 1024 to get MB.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool escaped = argc > 2 && std::string(argv[2]) == "escaped";

    // A reply of three columns as a gateway sends it: an id, a name, an amount.
    std::vector<std::string> lines;
    // All lines are built before the clock starts, so that formatting them isn't timed as parsing.
    lines.reserve(static_cast<std::size_t>(rows));
    std::size_t replyBytes = 0;
    char buffer[96];
    for (int i = 0; i < rows; ++i) {
        // Row 12 becomes 12, customer-84, 12.12, with a tab after each value, the last included.
        // In escaped mode row 20 has \N in place of its name.
        const int n = escaped && i % 10 == 0
                          ? std::snprintf(buffer, sizeof buffer, "%d\t\\N\t%d.%02d\t", i, i % 10000, i % 100)
                          : std::snprintf(buffer, sizeof buffer, "%d\tcustomer-%d\t%d.%02d\t", i, i * 7,
                                          i % 10000, i % 100);
        lines.emplace_back(buffer, static_cast<std::size_t>(n));
        replyBytes += static_cast<std::size_t>(n) + 1;  // and its LF
    }
    // Taken once the lines exist, so that their memory counts towards the baseline and the growth
    // printed later is what was needed beyond it.
    const long rssBefore = PeakRssKiB();

    CResultSet result;
    const auto start = std::chrono::steady_clock::now();
    result.ParseHeader("id\tname\tamount\t");
    std::size_t nulls = 0;
    for (const std::string& line : lines) {
        if (escaped) {
            result.AddEscapedRow(line);
        } else {
            result.AddRow(line);
        }
    }
    const double addSeconds = Seconds(std::chrono::steady_clock::now() - start);

    const auto seekStart = std::chrono::steady_clock::now();
    constexpr int kSeeks = 20;
    bool found = true;
    for (int i = 0; i < kSeeks; ++i) {
        // The seek stands before the && so that it runs on each pass, even after an earlier one
        // has failed; otherwise the average would cover skipped seeks.
        found = result.SeekRow(rows / 2) && found;
    }
    const double seekSeconds = Seconds(std::chrono::steady_clock::now() - seekStart) / kSeeks;

    const auto walkStart = std::chrono::steady_clock::now();
    std::size_t walked = 0;
    // The seeks aimed at the middle row, so the cursor is reset for a walk over all rows.
    result.ResetCursor();
    while (result.NextRow()) {
        // Summing the sizes makes the loop use each name it reads, and the total is printed.
        walked += result.ValueView(1).size();
        nulls += result.IsNull(1) ? 1 : 0;
    }
    const double walkSeconds = Seconds(std::chrono::steady_clock::now() - walkStart);

    const double values = 3.0 * rows;
    std::printf("rows                     %d (3 columns), reply %.1f MB, %s, %zu NULL\n", rows,
                replyBytes / 1e6, escaped ? "escaped" : "plain", nulls);
    std::printf("AddRow                   %.3f s, %.0f MB/s, %.1f M rows/s\n", addSeconds,
                replyBytes / 1e6 / addSeconds, rows / 1e6 / addSeconds);
    std::printf("stored                   %.1f MB in the arena = %.2f x the reply, %.1f bytes per value\n",
                result.ArenaBytes() / 1e6, static_cast<double>(result.ArenaBytes()) / replyBytes,
                result.ArenaBytes() / values);
    std::printf("peak RSS growth          %.1f MB\n", (PeakRssKiB() - rssBefore) / 1024.0);
    std::printf("SeekRow(%d)          %.2f ms (%s)\n", rows / 2, seekSeconds * 1e3,
                found ? "found" : "NOT FOUND");
    std::printf("NextRow walk, all rows   %.2f ms (%zu bytes read)\n", walkSeconds * 1e3, walked);
    // The exit code reports correctness, not speed: 0 needs successful seeks and as many stored
    // rows as were generated.
    return found && result.GetRowCount() == rows ? 0 : 1;
}
