// Times the two exports on one Markdown file, through the same entry points the
// dispatcher calls, writing real files.
//   kavri_export_bench INPUT.md OUTDIR [RUNS]
// Prints "pdf_ms=<best> docx_ms=<best> pdf_bytes=<n> docx_bytes=<n>".
#include "export/export.h"
#include "system/opened_paths.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs `f` `runs` times and keeps the shortest duration in milliseconds, on the monotonic clock;
// main always passes at least 1.
template <class F>
double best_ms(int runs, F&& f) {
    // Larger than any real timing, so the first run always replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT.md OUTDIR [RUNS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string markdown = buf.str();
    // RUNS defaults to 3; atoi gives 0 for "0" or for text, which max raises to 1 run.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string pdf = (std::filesystem::path(argv[2]) / "bench.pdf").string();
    const std::string docx = (std::filesystem::path(argv[2]) / "bench.docx").string();
    // The destinations are registered as Save picks before any export runs, since the timed calls
    // go through the same entry points the dispatcher uses.
    kavri::platform::opened_paths::add(pdf, kavri::platform::opened_paths::Picked::Save);
    kavri::platform::opened_paths::add(docx, kavri::platform::opened_paths::Picked::Save);

    bool failed = false;
    // The PDF export takes a CommandCall and answers through its Reply; a failed reply prints its
    // JSON and sets `failed`, but the remaining runs are still timed.
    const double pdf_ms = best_ms(runs, [&] {
        kavri::ipc::CommandCall call;
        call.command = "export_pdf";
        call.args = {{"markdown", markdown}, {"path", pdf}};
        call.reply = kavri::ipc::Reply([&](bool ok, std::string json) {
            if (!ok) std::fprintf(stderr, "export_pdf: %s\n", json.c_str()), failed = true;
        });
        kavri::exporter::export_pdf(std::move(call));
    });
    // The DOCX export takes the Markdown and the path directly and returns an error only on
    // failure.
    const double docx_ms = best_ms(runs, [&] {
        if (auto error = kavri::exporter::export_docx(markdown, docx)) {
            std::fprintf(stderr, "export_docx: %s\n", error->c_str());
            failed = true;
        }
    });
    // A failure in any run of either export exits with 1 and prints no figures.
    if (failed) return 1;
    // The byte counts come from the files written by the last run of each export.
    std::printf("pdf_ms=%.1f docx_ms=%.1f pdf_bytes=%ju docx_bytes=%ju\n", pdf_ms, docx_ms,
                static_cast<std::uintmax_t>(std::filesystem::file_size(pdf)),
                static_cast<std::uintmax_t>(std::filesystem::file_size(docx)));
    return 0;
}
