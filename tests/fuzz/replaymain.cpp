// Runs a fuzz target's saved inputs once each: its seed corpus and its saved crash cases. Used
// where there is no libFuzzer (gcc), so that `make test` replays every case that ever failed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [<crash folder>...]\n", argv[0]);
        return 2;
    }
    int corpusInputs = 0;
    for (int a = 1; a < argc; ++a) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const fs::directory_entry &e : fs::directory_iterator(argv[a], ec)) {
            // Dot files are folder keepers, not cases.
            if (e.is_regular_file() && e.path().filename().string().front() != '.')
                files.push_back(e.path());
        }
        if (ec) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[a], ec.message().c_str());
            return 2;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path &p : files) {
            std::ifstream in(p, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            // Named before it runs: a failing case aborts the process.
            std::fprintf(stderr, "running %s (%zu bytes)\n", p.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        }
        if (a == 1)
            corpusInputs = int(files.size());
    }
    // A target without seeds would pass while testing nothing.
    if (corpusInputs == 0) {
        std::fprintf(stderr, "no seed inputs in %s\n", argv[1]);
        return 1;
    }
    std::printf("%d seed inputs and their saved crash cases ran\n", corpusInputs);
    return 0;
}
