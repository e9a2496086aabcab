// Test helpers.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/console.h"
#include "base/stop.h"

namespace quarnel::testing {

std::string scratch_folder(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path p = fs::current_path() / "scratch" / name;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        p /= std::string(info->test_suite_name()) + "." + info->name();
    }
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

scoped_directory::scoped_directory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

scoped_directory::~scoped_directory() { std::filesystem::current_path(previous_); }

stop_result run_captured(const std::function<void()>& f) {
    stop_result r;
    console_capture cap;
    try {
        f();
    } catch (const stop_error& e) {
        r.stopped = true;
        r.status = e.status;
    }
    r.output = cap.text();
    return r;
}

}  // namespace quarnel::testing
