// The TSV writer's escape of a field: one look-up a byte in a table of the bytes to escape, against a
// search for the next of them by string_view::find_first_of (a memchr over the set for every byte),
// which it was before. Rows shaped as bench/orphans prints them (an id, a key, a label), a few with a
// byte to escape; interleaved runs, medians.
//   build/bench/escape_bench [rows] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/ValueEscape.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view SPECIAL = "\\\t\n\0"sv;

template <typename Emit>
void SearchEscaped(std::string_view value, std::string_view special, Emit&& emit) {
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t pos = value.find_first_of(special, at);
        if (pos == std::string_view::npos) {
            emit(value.substr(at));
            return;
        }
        if (pos > at) {
            emit(value.substr(at, pos - at));
        }
        emit(EscapeOf(value[pos]));
        at = pos + 1;
    }
}

double Seconds(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 2000000;
    const int runs = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 7;
    std::vector<std::string> fields;
    fields.reserve(static_cast<std::size_t>(rows) * 3);
    for (int r = 1; r <= rows; ++r) {
        fields.push_back(std::to_string(r));
        fields.push_back(std::to_string(r + 7));
        fields.push_back(r % 100 == 0 ? "child\t" + std::to_string(r) : "child " + std::to_string(r));
    }
    static constexpr ByteSet TABLE(SPECIAL);
    std::string out;
    out.reserve(fields.size() * 16);
    std::vector<double> search, table;
    std::string searched;
    const auto append = [&out](std::string_view piece) { out.append(piece); };
    for (int run = 0; run < runs; ++run) {
        out.clear();
        search.push_back(Seconds([&] {
            for (const std::string& f : fields) {
                SearchEscaped(f, SPECIAL, append);
                out.push_back('\t');
            }
        }));
        searched.swap(out);
        out.clear();
        table.push_back(Seconds([&] {
            for (const std::string& f : fields) {
                EmitEscaped(f, TABLE, append);
                out.push_back('\t');
            }
        }));
    }
    const double s = Median(search), t = Median(table);
    std::printf("%d rows of 3 fields, medians of %d interleaved runs: find_first_of %.1f ns a row, "
                "table %.1f ns a row (%.2fx); output %s\n",
                rows, runs, s * 1e9 / rows, t * 1e9 / rows, t / s, searched == out ? "alike" : "DIFFERS");
    return searched == out ? 0 : 1;
}
