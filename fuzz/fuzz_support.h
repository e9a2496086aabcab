// Files for the fuzz targets: one private folder per process, removed when the process ends,
// and the pieces of a fuzz input split at a marker line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::fuzz {

// The folder, made on the first call; an exit (the end of a fuzzing run) removes it. The name
// is never destroyed, so that the exit handler can still read it.
inline const std::string& private_folder() {
    static const std::string* name = [] {
        char templ[] = "/tmp/quarnel_fuzz_XXXXXX";
        if (!::mkdtemp(templ)) std::abort();
        auto* kept = new std::string(templ);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(private_folder(), ec);
        });
        return kept;
    }();
    return *name;
}

// The file `name` of the private folder with `bytes` in it. The file of the previous input is
// removed, not cut to length and written over: on some file systems (ext4) a file cut to nothing
// and written again is forced to the disk when it is closed, which costs milliseconds per input.
inline std::string write_file(const std::string& name, std::string_view bytes) {
    const std::string path = private_folder() + "/" + name;
    ::unlink(path.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// In the private folder for one input, back in the folder of the start afterwards: a target
// whose files name each other by plain names ("d", "p") runs there, while the fuzzer goes on
// reading and writing its corpus folders by the names it was given.
class in_private_folder {
  public:
    in_private_folder() : start_(::open(".", O_RDONLY | O_DIRECTORY)) {
        if (start_ < 0 || ::chdir(private_folder().c_str()) != 0) std::abort();
    }
    ~in_private_folder() {
        if (::fchdir(start_) != 0) std::abort();
        ::close(start_);
    }
    in_private_folder(const in_private_folder&) = delete;
    in_private_folder& operator=(const in_private_folder&) = delete;

  private:
    int start_;
};

// The input cut at every line "@@" (its line end included); always `parts` pieces, the missing
// ones empty.
inline std::vector<std::string_view> split_parts(std::string_view bytes, std::size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const std::size_t at = bytes.find("\n@@\n");
        if (at == std::string_view::npos) break;
        out.push_back(bytes.substr(0, at + 1));
        bytes.remove_prefix(at + 4);
    }
    out.push_back(bytes);
    while (out.size() < parts) out.emplace_back();
    return out;
}

// True when every run of digits in `text` is at most `digits` long: keeps counts and sizes of a
// fuzzed parameter file small, so that a run stays within the fuzzer's memory and time.
inline bool small_numbers(std::string_view text, std::size_t digits) {
    std::size_t run = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > digits) return false;
    }
    return true;
}

}  // namespace quarnel::fuzz
