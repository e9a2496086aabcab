// Replays fuzz inputs without libFuzzer, so that every target builds and passes its seeds in the
// ordinary test run: each file named on the command line, and each file of a folder named there
// (in name order), goes once to the target's LLVMFuzzerTestOneInput. A finding ends the process
// as it does under the fuzzer (an abort, a trap, a sanitizer report); a replay that finds no
// input fails too, so that a lost seed folder cannot pass unseen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs named by `arg`, as absolute paths: a target may change the working folder.
bool collect(const char* arg, std::vector<fs::path>& inputs) {
    std::error_code ec;
    const fs::path path = fs::absolute(arg, ec).lexically_normal();
    if (ec || !fs::exists(path, ec)) {
        std::fprintf(stderr, "seed_replay: %s does not exist\n", arg);
        return false;
    }
    if (!fs::is_directory(path, ec)) {
        inputs.push_back(path);
        return true;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    if (ec) {
        std::fprintf(stderr, "seed_replay: cannot list %s: %s\n", arg, ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int a = 1; a < argc; ++a) {
        if (!collect(argv[a], inputs)) return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "seed_replay: no input to replay (usage: %s FILE_OR_FOLDER...)\n",
                     argc > 0 ? argv[0] : "seed_replay");
        return 1;
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "seed_replay: cannot read %s\n", p.c_str());
            return 1;
        }
        // Exactly the input's bytes in their own buffer, so that a sanitizer sees a read past
        // the end.
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        std::fprintf(stderr, "seed_replay: %s (%zu bytes)\n", p.c_str(), bytes.size());
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("seed_replay: %zu inputs replayed\n", inputs.size());
    return 0;
}
