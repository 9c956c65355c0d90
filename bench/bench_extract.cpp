// Extraction benchmarks: the four page patterns searched over a page and the result rows
// built from the matches, as the click does it, beside the plain reference reading and
// (where it finishes in reasonable time) the plain all-matches loop without narrowing.

#include "bench/pages.h"
#include "parse/result_rows.h"
#include "tests/support/reference_rows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

// The four page patterns; without their shapes, searchAll runs the plain all-matches loop:
// the engine searches the whole rest of the page each time, with no narrowing.
PagePatterns pagePatterns(bool narrowed) {
    PagePatterns patterns = compilePagePatterns();
    if (!narrowed) {
        for (Pattern* pattern :
             {&patterns.title, &patterns.desc, &patterns.size, &patterns.media}) {
            pattern->shape.reset();
        }
    }
    return patterns;
}

// The four searches and the rows, as the click runs them.
std::vector<ResultRow> extractRows(const PagePatterns& patterns, const Text& page) {
    return resultRows(page, searchPage(patterns, page));
}

std::string sizeName(std::size_t bytes) {
    if (bytes >= (1u << 20)) {
        return std::to_string(bytes >> 20) + "M";
    }
    return std::to_string(bytes >> 10) + "K";
}

} // namespace

int main(int argc, char** argv) {
    static const PagePatterns patterns = pagePatterns(true);
    static const PagePatterns plainPatterns = pagePatterns(false);
    static std::deque<Text> pages;

    struct Case {
        PageKind kind;
        std::size_t bytes;
        bool plainToo;
    };
    std::vector<Case> cases;
    for (const std::size_t bytes :
         {std::size_t{100} << 10, std::size_t{1} << 20, std::size_t{10} << 20}) {
        cases.push_back({PageKind::Realistic, bytes, true});
    }
    for (const PageKind kind :
         {PageKind::SizesNoStatus1, PageKind::MediaNoFlv, PageKind::OrdinaryMp4}) {
        for (const std::size_t bytes :
             {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{10} << 20}) {
            // The plain loop is quadratic on these shapes: time it at the smallest size only.
            cases.push_back({kind, bytes, bytes <= (std::size_t{64} << 10)});
        }
    }
    // A title of megabytes: the search for its closer must not step through it.
    cases.push_back({PageKind::LongTitle, std::size_t{10} << 20, false});

    for (const Case& c : cases) {
        const Text& page = pages.emplace_back(generatePage(c.kind, c.bytes));
        const std::string name = std::string(pageKindName(c.kind)) + "/" + sizeName(c.bytes);
        // The rows must be the same before any of them is timed.
        std::vector<Text> rows;
        for (ResultRow& row : extractRows(patterns, page)) {
            rows.push_back(std::move(row.text));
        }
        if (rows != reference::pageRows(page)) {
            std::fprintf(stderr, "%s: the reference scanner gives other rows\n", name.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: %zu rows\n", name.c_str(), rows.size());
        const auto bytes = static_cast<int64_t>(page.size());
        benchmark::RegisterBenchmark(("extract/" + name).c_str(),
                                     [&page, bytes](benchmark::State& state) {
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(extractRows(patterns, page));
                                         }
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("reference/" + name).c_str(),
                                     [&page, bytes](benchmark::State& state) {
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(reference::pageRows(page));
                                         }
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        if (c.plainToo) {
            benchmark::RegisterBenchmark(("plain/" + name).c_str(),
                                         [&page, bytes](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 benchmark::DoNotOptimize(
                                                     extractRows(plainPatterns, page));
                                             }
                                             state.SetBytesProcessed(state.iterations() * bytes);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
