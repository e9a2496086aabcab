// The unit table: connections, refusals, inquiries, line input, positions, scratch and default
// files. Open status codes are the errno values that gfortran also returns as iostat.
#include "base/units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::run_captured;
using testing::scratch_folder;
using testing::write_file;
namespace fs = std::filesystem;

class Units : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        dir_ = scratch_folder(std::string("units_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);  // default files "fort.N" land here
    }
    void TearDown() override {
        reset_units();
        fs::current_path(old_cwd_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
    fs::path old_cwd_;
};

std::vector<std::string> all_lines(int unit, lone_cr cr = lone_cr::stops) {
    std::vector<std::string> out;
    std::string line;
    while (read_line(unit, line, cr) == iostat_ok) out.push_back(line);
    return out;
}

open_options with_status(file_status s) {
    open_options o;
    o.status = s;
    return o;
}

TEST_F(Units, ConnectInquireAndClose) {
    write_file(path("a.txt"), "x\n");
    open_unit(40, path("a.txt"));
    EXPECT_TRUE(unit_connected(40));
    EXPECT_EQ(unit_name(40), path("a.txt"));
    // Any name of the file finds the unit: the name as given, a relative name, a link.
    fs::create_symlink(path("a.txt"), path("link.txt"));
    fs::create_hard_link(path("a.txt"), path("hard.txt"));
    for (const std::string& name : {path("a.txt"), std::string("./a.txt"), path("link.txt"),
                                    path("hard.txt"), path("a.txt") + "   "}) {
        const file_inquiry q = inquire_file(name);
        EXPECT_TRUE(q.exists) << name;
        EXPECT_TRUE(q.connected) << name;
        EXPECT_EQ(q.unit, 40) << name;
    }
    const file_inquiry none = inquire_file(path("missing.txt"));
    EXPECT_FALSE(none.exists);
    EXPECT_FALSE(none.connected);
    EXPECT_EQ(none.unit, -1);
    write_file(path("b.txt"), "");
    EXPECT_FALSE(inquire_file(path("b.txt")).connected);

    const unit_inquiry u = inquire_unit(40);
    EXPECT_TRUE(u.connected);
    EXPECT_EQ(u.form, file_form::formatted);
    EXPECT_EQ(u.action, file_action::readwrite);
    EXPECT_FALSE(inquire_unit(41).connected);

    close_unit(40);
    EXPECT_FALSE(unit_connected(40));
    EXPECT_EQ(unit_name(40), "");
    EXPECT_TRUE(fs::exists(path("a.txt")));
    EXPECT_FALSE(inquire_file(path("a.txt")).connected);
    close_unit(40);  // closing an unconnected unit does nothing

    open_unit(41, path("a.txt"));
    int st = -5;
    close_unit(41, close_mode::remove, &st);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(fs::exists(path("a.txt")));
}

TEST_F(Units, OpenStatusCodesMatchGfortran) {
    write_file(path("old.txt"), "keep\n");
    fs::create_directory(path("sub"));
    struct row {
        std::string file;
        file_status status;
        int iostat;
    } rows[] = {
        {"missing.txt", file_status::old, ENOENT},   // gfortran: 2
        {"old.txt", file_status::new_file, EEXIST},  // gfortran: 17
        {"sub", file_status::unknown, EISDIR},       // gfortran: 21
        {"nodir/x.txt", file_status::unknown, ENOENT}, {"old.txt", file_status::old, 0},
        {"created.txt", file_status::new_file, 0},     {"made.txt", file_status::unknown, 0},
    };
    int unit = 20;
    for (const row& r : rows) {
        int st = -5;
        open_unit(unit, path(r.file), with_status(r.status), &st);
        EXPECT_EQ(st, r.iostat) << r.file;
        EXPECT_EQ(unit_connected(unit), r.iostat == 0) << r.file;
        ++unit;
    }
    EXPECT_TRUE(fs::exists(path("created.txt")));
    EXPECT_TRUE(fs::exists(path("made.txt")));
    EXPECT_EQ(read_file(path("old.txt")), "keep\n");
    close_all_units();
    // "replace" empties an existing file.
    open_unit(30, path("old.txt"), with_status(file_status::replace));
    close_unit(30);
    EXPECT_EQ(read_file(path("old.txt")), "");
}

TEST_F(Units, RefusesToReconnect) {
    write_file(path("a.txt"), "a\n");
    write_file(path("b.txt"), "b\n");
    open_unit(40, path("a.txt"));
    int st = 0;
    open_unit(40, path("b.txt"), {}, &st);  // unit 40 holds another file
    EXPECT_GT(st, 0);
    EXPECT_EQ(unit_name(40), path("a.txt"));
    st = 0;
    open_unit(41, "./a.txt", {}, &st);  // the file is held by unit 40
    EXPECT_GT(st, 0);
    EXPECT_FALSE(unit_connected(41));
    st = -5;
    open_unit(40, path("a.txt"), {}, &st);  // the same connection again: nothing happens
    EXPECT_EQ(st, 0);
    std::string line;
    EXPECT_EQ(read_line(40, line), iostat_ok);
    EXPECT_EQ(line, "a");
    // ... but its form, access and action stay as they are.
    open_options other;
    other.form = file_form::unformatted;
    st = 0;
    open_unit(40, path("a.txt"), other, &st);
    EXPECT_GT(st, 0);
    other = {};
    other.action = file_action::read;
    st = 0;
    open_unit(40, path("a.txt"), other, &st);
    EXPECT_GT(st, 0);
    EXPECT_EQ(inquire_unit(40).form, file_form::formatted);

    // Without a status argument the run stops with a message naming the file and the unit.
    auto r = run_captured([&] { open_unit(40, path("b.txt")); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(path("b.txt")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 40 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(path("a.txt")), std::string::npos) << r.output;
    r = run_captured([&] { open_unit(41, path("a.txt")); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" 41 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("unit 40"), std::string::npos) << r.output;
    r = run_captured([&] { open_unit(42, path("missing.txt"), with_status(file_status::old)); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(path("missing.txt")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 42 "), std::string::npos) << r.output;
    // Standard input and output are never reconnected.
    for (int u : {input_unit, console_unit}) {
        st = 0;
        open_unit(u, path("b.txt"), {}, &st);
        EXPECT_GT(st, 0);
    }
}

TEST_F(Units, ReadsLinesAsGfortranDoes) {
    struct row {
        std::string bytes;
        std::vector<std::string> lines;
    } rows[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},            // a last line without a line feed
        {"a\r\nb\r\n", {"a", "b"}},      // CR-LF ends read like LF ends
        {"a\rb\n", {"a\rb"}},            // as they stand, a lone CR stays a character
        {"a\r\r\n", {"a\r"}},            // only the CR right before the LF goes
        {"a\r", {"a\r"}},                // a CR at the end of the file stays
        {"\n\n x \n", {"", "", " x "}},  // blank lines are lines
        {std::string("a\tb\0c\n", 6), {std::string("a\tb\0c", 5)}},
    };
    int k = 0;
    for (const row& r : rows) {
        const std::string f = path("l" + std::to_string(k++) + ".txt");
        write_file(f, r.bytes);
        open_unit(50, f, with_status(file_status::old));
        EXPECT_EQ(all_lines(50, lone_cr::kept), r.lines) << f;
        std::string line = "junk";
        EXPECT_EQ(read_line(50, line), iostat_end);  // and again at the end
        EXPECT_EQ(line, "");
        close_unit(50);
    }
}

TEST_F(Units, LongLinesAndBufferBoundaries) {
    // Lines longer than the read buffer and lines across its boundary come back whole.
    const std::size_t mb = 1 << 20;
    std::vector<std::string> want = {std::string(mb - 3, 'a'), std::string(5, 'b'),
                                     std::string(3 * mb + 7, 'c'), "", std::string(10, 'd')};
    std::string bytes;
    for (std::size_t i = 0; i < want.size(); ++i) {
        bytes += want[i];
        bytes += i == 1 ? "\r\n" : "\n";
    }
    bytes.pop_back();  // the last line ends without a line feed
    write_file(path("long.txt"), bytes);
    open_unit(50, path("long.txt"), with_status(file_status::old));
    EXPECT_EQ(all_lines(50), want);
    rewind_unit(50);
    std::string_view v;
    ASSERT_EQ(read_line_view(50, v), iostat_ok);
    EXPECT_EQ(v.size(), mb - 3);
    ASSERT_EQ(read_line_view(50, v), iostat_ok);
    EXPECT_EQ(v, "bbbbb");
    EXPECT_EQ(unit_tell(50), static_cast<int64_t>(mb - 3 + 1 + 5 + 2));
}

TEST_F(Units, FileThatGrowsAfterItsFirstRead) {
    // The read buffer fits the file as it was when first read; lines and bytes written after that,
    // far longer than the buffer, still read back whole.
    write_file(path("g.txt"), "1\n2\n");
    open_unit(30, path("g.txt"));
    std::string line;
    ASSERT_EQ(read_line(30, line), iostat_ok);
    const std::string long_line(300000, 'x');
    write_line(30, long_line);
    write_line(30, "end");
    rewind_unit(30);
    EXPECT_EQ(all_lines(30), (std::vector<std::string>{"1", long_line, "end"}));
    close_unit(30);

    open_options o;
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    open_unit(80, path("g.bin"), o);
    write_bytes(80, "abc", 3);
    unit_seek(80, 0);
    char first[3] = {};
    ASSERT_EQ(read_bytes(80, first, 3), 3u);
    std::string more(200000, 'm');
    more[150001] = 'q';
    write_bytes(80, more.data(), more.size());
    unit_seek(80, 0);
    std::string back;
    char piece[1000];
    while (const std::size_t n = read_bytes(80, piece, sizeof piece)) back.append(piece, n);
    EXPECT_TRUE(back == "abc" + more);
    close_unit(80);
}

TEST_F(Units, SequentialWriteRewindAndAppend) {
    write_file(path("s.txt"), "1\n2\n3\n4\n5\n");
    open_unit(30, path("s.txt"));
    std::string line;
    read_line(30, line);
    read_line(30, line);
    EXPECT_EQ(line, "2");
    rewind_unit(30);
    read_line(30, line);
    EXPECT_EQ(line, "1");
    // A sequential write makes its record the last one of the file, as Fortran does.
    write_line(30, "two");
    rewind_unit(30);
    EXPECT_EQ(all_lines(30), (std::vector<std::string>{"1", "two"}));
    close_unit(30);
    EXPECT_EQ(read_file(path("s.txt")), "1\ntwo\n");

    open_options app;
    app.append = true;
    open_unit(30, path("s.txt"), app);
    write_line(30, "three");
    close_unit(30);
    EXPECT_EQ(read_file(path("s.txt")), "1\ntwo\nthree\n");
}

TEST_F(Units, DefaultFileOfAnUnconnectedUnit) {
    // Writing or reading a unit that nothing is connected to uses "fort.<unit>" in the working
    // folder; a read creates it empty and meets its end, as gfortran does.
    write_line(77, "hello");
    EXPECT_EQ(unit_name(77), "fort.77");
    close_unit(77);
    EXPECT_EQ(read_file(path("fort.77")), "hello\n");
    std::string line;
    EXPECT_EQ(read_line(77, line), iostat_ok);
    EXPECT_EQ(line, "hello");
    EXPECT_EQ(read_line(78, line), iostat_end);
    EXPECT_TRUE(fs::exists(path("fort.78")));
    // An empty name means the default file too.
    open_unit(79, "   ");
    EXPECT_EQ(unit_name(79), "fort.79");
    EXPECT_TRUE(inquire_file("fort.79").connected);
}

TEST_F(Units, ReadOnlyAndWriteOnlyConnections) {
    write_file(path("r.txt"), "data\n");
    open_options ro;
    ro.action = file_action::read;
    open_unit(60, path("r.txt"), ro);
    EXPECT_EQ(inquire_unit(60).action, file_action::read);
    std::string line;
    EXPECT_EQ(read_line(60, line), iostat_ok);
    auto r = run_captured([&] { write_line(60, "no"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(path("r.txt")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 60 "), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path("r.txt")), "data\n");

    open_options wo;
    wo.action = file_action::write;
    open_unit(61, path("w.txt"), wo);
    write_line(61, "out");
    EXPECT_GT(read_line(61, line), 0);  // reading a unit connected for writing is an error
    char c;
    EXPECT_EQ(read_bytes(61, &c, 1), 0u);
    close_unit(61);
    EXPECT_EQ(read_file(path("w.txt")), "out\n");
}

TEST_F(Units, UnwritableFileIsConnectedForReading) {
    const std::string cannot = testing::run_where_permissions_bind(dir_, [] {
        write_file("p.txt", "x\n");
        fs::permissions("p.txt", fs::perms::owner_read);
        int st = -5;
        open_unit(62, "p.txt", {}, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(inquire_unit(62).action, file_action::read);
        std::string line;
        EXPECT_EQ(read_line(62, line), iostat_ok);
        close_unit(62);
        st = 0;
        open_unit(62, "p.txt", with_status(file_status::replace), &st);
        EXPECT_EQ(st, EACCES);
    });
    if (!cannot.empty()) GTEST_SKIP() << cannot;
}

TEST_F(Units, ScratchFiles) {
    const std::string tmp = path("tmp");
    fs::create_directory(tmp);
    const char* saved = std::getenv("TMPPATH");
    const std::string saved_value = saved ? saved : "";
    ::setenv("TMPPATH", tmp.c_str(), 1);
    open_scratch(70);
    open_unit(71, "", with_status(file_status::scratch));
    if (saved) {
        ::setenv("TMPPATH", saved_value.c_str(), 1);
    } else {
        ::unsetenv("TMPPATH");
    }
    for (int u : {70, 71}) {
        EXPECT_TRUE(inquire_unit(u).scratch);
        EXPECT_EQ(unit_name(u).rfind(tmp + "/", 0), 0u) << unit_name(u);
        write_line(u, "s" + std::to_string(u));
    }
    EXPECT_TRUE(fs::is_empty(tmp));  // a scratch file has no name that others could open
    for (int u : {70, 71}) {
        rewind_unit(u);
        EXPECT_EQ(all_lines(u), std::vector<std::string>{"s" + std::to_string(u)});
    }
    int st = 0;
    open_scratch(70, {}, &st);  // the unit is taken
    EXPECT_GT(st, 0);
    close_unit(70);
    close_unit(71, close_mode::remove);
    EXPECT_FALSE(unit_connected(70));
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(Units, FreeUnitsAndUnitsChosenByTheLayer) {
    // The search that callers make: the first unit of a range that nothing is connected to.
    auto first_free = [](int lo, int hi) {
        for (int u = lo; u <= hi; ++u) {
            if (!unit_connected(u)) return u;
        }
        return -1;
    };
    EXPECT_EQ(first_free(1, 100), 1);
    EXPECT_EQ(first_free(5, 100), 7);  // standard input and output are always connected
    write_file(path("a"), "");
    write_file(path("b"), "");
    write_file(path("c"), "");
    open_unit(10, path("a"));
    open_unit(11, path("b"));
    EXPECT_EQ(first_free(10, 10000), 12);
    // Units that the layer picks stay outside every range that callers search.
    const int n1 = open_new_unit(path("c"));
    EXPECT_LE(n1, -10);
    EXPECT_EQ(first_free(10, 10000), 12);
    EXPECT_TRUE(inquire_file(path("c")).connected);
    EXPECT_EQ(inquire_file(path("c")).unit, n1);
    write_file(path("d"), "");
    const int n2 = open_new_unit(path("d"));
    EXPECT_LE(n2, -10);
    EXPECT_NE(n1, n2);
    int st = 0;
    EXPECT_EQ(open_new_unit(path("missing"), with_status(file_status::old), &st), 0);
    EXPECT_EQ(st, ENOENT);
    close_unit(10);
    EXPECT_EQ(first_free(10, 10000), 10);
}

TEST_F(Units, BytesAtPositions) {
    open_options o;
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    open_unit(80, path("b.bin"), o);
    const std::string a = "0123456789";
    write_bytes(80, a.data(), a.size());
    EXPECT_EQ(unit_tell(80), 10);
    EXPECT_EQ(unit_file_size(80), 10);
    unit_seek(80, 4);
    write_bytes(80, "xy", 2);  // a stream write in the middle keeps what follows
    unit_seek(80, 2);
    char buf[16] = {};
    EXPECT_EQ(read_bytes(80, buf, 16), 8u);  // fewer at the end of the file
    EXPECT_EQ(std::string(buf, 8), "23xy6789");
    // A transfer larger than the read buffer.
    std::string big(3u << 20, 'z');
    big[12345] = 'q';
    unit_seek(80, 10);
    write_bytes(80, big.data(), big.size());
    unit_seek(80, 10);
    std::string back(big.size(), ' ');
    EXPECT_EQ(read_bytes(80, back.data(), back.size()), big.size());
    EXPECT_TRUE(back == big);
    close_unit(80);
    EXPECT_EQ(fs::file_size(path("b.bin")), 10 + big.size());
}

TEST_F(Units, FailedWriteAtCloseStopsOnceAndDisconnects) {
    // A full device: the buffered lines fail when the unit is closed. Before, the unit stayed
    // connected with its bytes, and the close at the end of the run failed again outside any
    // handler (an abort).
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    open_unit(31, "/dev/full");
    write_line(31, "a line that cannot be written");
    const testing::stop_result s = run_captured([] { close_unit(31); });
    EXPECT_TRUE(s.stopped);
    EXPECT_NE(s.output.find("file \"/dev/full\":write failed: No space left on device"),
              std::string::npos)
        << s.output;
    EXPECT_FALSE(unit_connected(31));
    EXPECT_FALSE(run_captured([] { close_all_units(); }).stopped);

    // At the end of a run every unit is closed before the first failure is reported.
    open_unit(31, "/dev/full");
    write_line(31, "x");
    open_unit(32, path("kept.txt"));
    write_line(32, "kept");
    int st = 0;
    close_all_units(&st);
    EXPECT_EQ(st, ENOSPC);
    EXPECT_FALSE(unit_connected(31));
    EXPECT_FALSE(unit_connected(32));
    EXPECT_EQ(read_file(path("kept.txt")), "kept\n");
}

TEST_F(Units, AtomicFileReplacesTheOldOneOnlyWhenClosed) {
    write_file(path("result"), "earlier\n");
    open_options o;
    o.atomic = true;
    auto temporaries = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            n += entry.path().filename().string().rfind("result.", 0) == 0;
        }
        return n;
    };
    // Abandoned: the end-of-run close drops the new file (unnamed while it is written) and keeps
    // the earlier file.
    open_unit(33, path("result"), o);
    write_line(33, "half");
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(unit_name(33), path("result"));
    close_all_units();
    EXPECT_EQ(read_file(path("result")), "earlier\n");
    EXPECT_EQ(temporaries(), 0);
    // Closed with remove: the same.
    open_unit(33, path("result"), o);
    write_line(33, "half");
    close_unit(33, close_mode::remove);
    EXPECT_EQ(read_file(path("result")), "earlier\n");
    EXPECT_EQ(temporaries(), 0);
    // Closed: renamed into place, with the mode of a plain new file.
    open_unit(33, path("result"), o);
    write_line(33, "complete");
    close_unit(33);
    EXPECT_EQ(read_file(path("result")), "complete\n");
    EXPECT_EQ(temporaries(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path("result").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A new file gets 0666 less the umask, the mode of any new file (the kernel takes the umask
// away as it makes it), whether a unit writes it in place, a unit writes it beside its name
// (atomic), or a writer outside the units does (create_temp_beside). A file written over an
// earlier one keeps the earlier one's mode in all three ways, as a rewrite in place does.
TEST_F(Units, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirMode) {
    struct row {
        mode_t umask;
        mode_t earlier;  // mode of the file written over; 0 for none
        mode_t want;
    };
    const row rows[] = {
        {002, 0, 0664}, {022, 0, 0644}, {077, 0, 0600}, {002, 0640, 0640}, {022, 0606, 0606},
    };
    const char* ways[] = {"in place", "atomic unit", "outside the units"};
    for (const row& r : rows) {
        const mode_t saved = ::umask(r.umask);
        for (int way = 0; way < 3; ++way) {
            const std::string name = path("result");
            fs::remove(name);
            if (r.earlier != 0) {
                write_file(name, "earlier\n");
                ASSERT_EQ(::chmod(name.c_str(), r.earlier), 0);
            }
            if (way < 2) {
                open_unit(33, name,
                          way == 0 ? with_status(file_status::replace) : result_file_options());
                write_line(33, "complete");
                close_unit(33);
            } else {
                int err = 0;
                const std::string temp = create_temp_beside(name, err);
                ASSERT_FALSE(temp.empty()) << err;
                write_file(temp, "complete\n");
                ASSERT_EQ(rename_temp_into_place(temp), 0);
            }
            EXPECT_EQ(read_file(name), "complete\n");
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, r.want)
                << "umask 0" << std::oct << r.umask << ", earlier 0" << r.earlier << ", "
                << ways[way];
        }
        ::umask(saved);
    }
}

// Making an atomic file leaves the process's file-creation mask alone, not even for a moment: a
// file that another thread made meanwhile would get the mask of that moment. Another thread reads
// the mask all the while this one makes atomic files.
TEST_F(Units, AtomicFilesLeaveTheUmaskAlone) {
    if (!std::ifstream("/proc/self/status")) GTEST_SKIP() << "no /proc/self/status";
    const mode_t saved = ::umask(022);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::string other;  // the first mask read that is not 0022
    std::thread watcher([&] {
        while (!done.load()) {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (!line.starts_with("Umask:")) continue;
                const std::string mask = line.substr(line.find_first_not_of(" \t", 6));
                if (mask != "0022" && other.empty()) other = mask;
                ++reads;
            }
        }
    });
    for (int k = 0; k < 3000; ++k) {
        open_unit(33, path("result"), result_file_options());
        close_unit(33, close_mode::remove);
    }
    done = true;
    watcher.join();
    ::umask(saved);
    EXPECT_EQ(other, "");
    EXPECT_GT(reads.load(), 0);
}

TEST_F(Units, ByteOrderMarkLineNumbersAndLastLine) {
    write_file(path("bom.txt"),
               "\xEF\xBB\xBF"
               "first\r\nsecond\n\nlast");
    open_unit(34, path("bom.txt"));
    EXPECT_EQ(unit_line_number(34), 0);
    EXPECT_EQ(all_lines(34), (std::vector<std::string>{"first", "second", "", "last"}));
    EXPECT_EQ(unit_line_number(34), 4);
    EXPECT_EQ(unit_last_line(34), "last");
    rewind_unit(34);
    std::string line;
    read_line(34, line);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(unit_line_number(34), 1);
    EXPECT_EQ(unit_last_line(34), "first");
    close_unit(34);
    // Only at the start of the file.
    write_file(path("mid.txt"),
               "a\n\xEF\xBB\xBF"
               "b\n");
    open_unit(34, path("mid.txt"));
    EXPECT_EQ(all_lines(34), (std::vector<std::string>{"a",
                                                       "\xEF\xBB\xBF"
                                                       "b"}));
    close_unit(34);
}

// Text lines keep what the reader takes and pass over the rest, across the buffer's boundaries:
// the lines after a cut one read as they stand.
TEST_F(Units, TextLinesKeepWhatTheReaderTakes) {
    const std::size_t mb = 1 << 20;
    struct row {
        std::string bytes;
        std::size_t keep;
        std::vector<std::string> lines;
        std::vector<bool> cut;
        std::size_t first;  // the length of the whole first line
    } rows[] = {
        {"abcdef\nxy\n", 4, {"abcd", "xy"}, {true, false}, 6},
        {"abcd\r\nabcde\r\n", 4, {"abcd", "abcd"}, {false, true}, 4},  // the CR is no character
        {"abcdef", 4, {"abcd"}, {true}, 6},                            // a last line without LF
        {"abcde", 4, {"abcd"}, {true}, 5},
        {"\xEF\xBB\xBF"
         "ab\ncd\n",
         0,
         {"", ""},
         {true, true},
         2},
        {std::string(3 * mb + 5, 'c') + "\nend\n" + std::string(mb, 'd'),
         2,
         {"cc", "en", "dd"},
         {true, true, true},
         3 * mb + 5},
        {std::string(mb - 3, 'a') + "\nb\n",
         mb - 3,
         {std::string(mb - 3, 'a'), "b"},
         {false, false},
         mb - 3},
        {std::string(mb + 9, 'a') + "\nb\n",
         mb,
         {std::string(mb, 'a'), "b"},
         {true, false},
         mb + 9},
        {"\xEF\xBB\xBF" + std::string(2 * mb, 'c') + "\r\nx\n",
         2,
         {"cc", "x"},
         {true, false},
         2 * mb},
    };
    int k = 0;
    for (const row& r : rows) {
        const std::string f = path("t" + std::to_string(k++) + ".txt");
        write_file(f, r.bytes);
        open_unit(50, f, with_status(file_status::old));
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            std::string_view v;
            bool cut = !r.cut[i];
            ASSERT_EQ(read_text_line(50, v, r.keep, &cut), iostat_ok) << f << " line " << i + 1;
            EXPECT_TRUE(v == r.lines[i]) << f << " line " << i + 1 << ": " << v.substr(0, 20);
            EXPECT_EQ(cut, r.cut[i]) << f << " line " << i + 1;
            EXPECT_EQ(unit_line_number(50), static_cast<int64_t>(i + 1));
            EXPECT_TRUE(unit_last_line(50) == r.lines[i]) << f << " line " << i + 1;
        }
        std::string_view v;
        EXPECT_EQ(read_text_line(50, v, r.keep), iostat_end) << f;
        // Whole lines again after a rewind, as read_line_view gives them.
        rewind_unit(50);
        ASSERT_EQ(read_line_view(50, v), iostat_ok);
        EXPECT_EQ(v.size(), r.first) << f;
        close_unit(50);
    }
    // Whole lines are the default, and read as read_line gives them.
    write_file(path("w.txt"), "a\r\n\n x \nlast");
    open_unit(50, path("w.txt"), with_status(file_status::old));
    std::vector<std::string> got;
    std::string line;
    while (read_text_line(50, line) == iostat_ok) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "", " x ", "last"}));
}

// Lines end in a line feed, or in a carriage return and a line feed; a carriage return that is
// the file's last byte ends the last line too. Any other carriage return stops every reader of
// text at once, naming the file, the line and the column, whether the line is kept whole, cut or
// passed over, and wherever the return falls among the reads of a long line.
TEST_F(Units, LoneCarriageReturnsStop) {
    const std::size_t mb = 1 << 20;
    const std::string lone = " : a carriage return without a line feed (an old Mac line end)";
    struct row {
        std::string bytes;
        std::vector<std::size_t> lengths;  // of the lines read, before the stop if any
        std::string where;                 // line and column of the stop; empty when none
    } rows[] = {
        {"ab\r\ncd\r\n", {2, 2}, ""},
        {"ab\ncd\r", {2, 2}, ""},
        {"\r", {0}, ""},
        {"ab\rcd\ref", {}, "line           1 , column           3"},
        {"ab\ncd\r\r\n", {2}, "line           2 , column           3"},
        {"ab\n\rcd\n", {2}, "line           2 , column           1"},
        {"ab\ncd\r\r", {2}, "line           2 , column           3"},
        {"\xEF\xBB\xBF"
         "a\rb\n",
         {},
         "line           1 , column           5"},
        {std::string(mb - 2, 'a') + "\r\n" + std::string(mb, 'b') + "\r", {mb - 2, mb}, ""},
    };
    // Lines of about a read buffer with their carriage return around its end.
    std::vector<row> all(std::begin(rows), std::end(rows));
    // A lone carriage return after many lines of either end, within the first read buffer and
    // beyond it: the search that serves many lines at once still names its line.
    std::string lf, crlf;
    for (int i = 0; i < 100000; ++i) lf += "ab\n";
    for (int i = 0; i < 1000; ++i) crlf += "ab\r\n";
    all.push_back({lf + "c\rd\n", std::vector<std::size_t>(100000, 2),
                   "line      100001 , column           2"});
    all.push_back({lf + lf + lf + lf + lf + "c\rd\n", std::vector<std::size_t>(500000, 2),
                   "line      500001 , column           2"});
    all.push_back({crlf + "c\rd\n", std::vector<std::size_t>(1000, 2),
                   "line        1001 , column           2"});
    for (const std::size_t n : {mb - 2, mb - 1, mb, mb + 1, 3 * mb}) {
        all.push_back({std::string(n, 'c') + "\r\nx\n", {n, 1}, ""});
        all.push_back({"x\n" + std::string(n, 'c') + "\r", {1, n}, ""});
        char where[64];
        std::snprintf(where, sizeof where, "line           2 , column %11zu", n + 1);
        all.push_back({"x\n" + std::string(n, 'c') + "\ry\n", {1}, where});
    }
    const auto text_line = [](int unit, std::string_view& v) { return read_text_line(unit, v); };
    const auto cut_line = [](int unit, std::string_view& v) { return read_text_line(unit, v, 2); };
    const auto passed_over = [](int unit, std::string_view& v) {
        return read_text_line(unit, v, 0, nullptr, no_line_ceiling);
    };
    const auto record = [](int unit, std::string_view& v) { return read_text_record(unit, v); };
    const auto whole = [](int unit, std::string_view& v) { return read_line_view(unit, v); };
    const std::vector<std::function<int(int, std::string_view&)>> readers = {
        text_line, cut_line, passed_over, record, whole};
    int k = 0;
    for (const row& r : all) {
        const std::string f = path("cr" + std::to_string(k++) + ".txt");
        write_file(f, r.bytes);
        for (std::size_t j = 0; j < readers.size(); ++j) {
            open_unit(50, f, with_status(file_status::old));
            std::size_t read = 0;
            const auto out = run_captured([&] {
                std::string_view v;
                while (readers[j](50, v) == iostat_ok) ++read;
            });
            const std::string what = f + ", reader " + std::to_string(j);
            EXPECT_EQ(read, r.lengths.size()) << what;
            EXPECT_EQ(out.stopped, !r.where.empty()) << what;
            if (!r.where.empty()) {
                EXPECT_EQ(out.output,
                          " not a Unix or Windows text file: " + f + ", " + r.where + lone + "\n")
                    << what;
            }
            reset_units();  // each reader names the fault anew
        }
        // Whole lines, as the readers that keep them give them.
        if (r.where.empty()) {
            open_unit(50, f, with_status(file_status::old));
            std::vector<std::size_t> lengths;
            for (const std::string& line : all_lines(50)) {
                EXPECT_EQ(line.find('\r'), std::string::npos) << f;
                lengths.push_back(line.size());
            }
            EXPECT_EQ(lengths, r.lengths) << f;
            close_unit(50);
        }
    }
    // Kept as they stand for a reader that judges them itself.
    write_file(path("kept.txt"), "ab\rcd\ref");
    open_unit(50, path("kept.txt"), with_status(file_status::old));
    std::string line;
    ASSERT_EQ(read_text_line(50, line, 4, nullptr, 0, lone_cr::kept), iostat_ok);
    EXPECT_EQ(line, "ab\rc");
}

// A file that is not text stops the run at once, naming the file, the line and the fault: a NUL
// byte wherever it stands in the line, kept or passed over, or a line longer than the ceiling
// (counted, never stored). Lines up to the ceiling pass.
TEST_F(Units, FilesThatAreNotTextStop) {
    const std::size_t ceiling = text_line_ceiling;
    struct row {
        std::string bytes;
        std::size_t keep;
        int lines_before;  // lines that read before the stop
        std::string message;
    } rows[] = {
        {std::string("ab\ncd\0e\n", 9), text_line_ceiling, 1,
         "line           2 , column           3 : a NUL byte"},
        {std::string("ab\ncd\0e\n", 9), 2, 1, "line           2 , column           3 : a NUL byte"},
        {std::string("\0", 1), 0, 0, "line           1 , column           1 : a NUL byte"},
        {"x\n" + std::string(3 << 20, 'y') + std::string(1, '\0') + "\n", 10, 1,
         "line           2 , column     3145729 : a NUL byte"},
        {"x\n" + std::string(ceiling + 2, 'y') + "\n", 10, 1,
         "line           2 : longer than 16777216 characters"},
        {std::string(ceiling + 2, 'y'), text_line_ceiling, 0,
         "line           1 : longer than 16777216 characters"},
    };
    int k = 0;
    for (const row& r : rows) {
        const std::string f = path("n" + std::to_string(k++) + ".txt");
        write_file(f, r.bytes);
        open_unit(50, f, with_status(file_status::old));
        int read = 0;
        const auto out = run_captured([&] {
            std::string_view v;
            while (read_text_line(50, v, r.keep) == iostat_ok) ++read;
        });
        EXPECT_TRUE(out.stopped) << f;
        EXPECT_EQ(read, r.lines_before) << f;
        EXPECT_EQ(out.output, " not a text file: " + f + ", " + r.message + "\n");
        close_unit(50);
    }
    // The longest line that passes, kept whole or passed over.
    write_file(path("ceiling.txt"), std::string(ceiling, 'z') + "\r\nz\n");
    open_unit(50, path("ceiling.txt"), with_status(file_status::old));
    for (const std::size_t keep : {text_line_ceiling, std::size_t{3}}) {
        rewind_unit(50);
        std::string_view v;
        ASSERT_EQ(read_text_line(50, v, keep), iostat_ok);
        EXPECT_EQ(v.size(), std::min(keep, ceiling));
        ASSERT_EQ(read_text_line(50, v, keep), iostat_ok);
        EXPECT_EQ(v, "z");
    }
    close_unit(50);
    // The free-format reader's records bring their NUL bytes along (its items refuse them), and
    // a reader of lines of any length sets no ceiling.
    write_file(path("record.txt"), std::string("a\0b\n", 4) + std::string(ceiling + 2, 'y') + "\n");
    open_unit(50, path("record.txt"), with_status(file_status::old));
    std::string_view record;
    ASSERT_EQ(read_text_record(50, record), iostat_ok);
    EXPECT_EQ(record, std::string_view("a\0b", 3));
    ASSERT_EQ(read_text_line(50, record, 4, nullptr, no_line_ceiling), iostat_ok);
    EXPECT_EQ(record, "yyyy");
    close_unit(50);
    // A device of endless NUL bytes.
    open_unit(50, "/dev/zero", with_status(file_status::old));
    const auto out = run_captured([&] {
        std::string_view v;
        read_text_line(50, v, 1024);
    });
    EXPECT_EQ(out.output,
              " not a text file: /dev/zero, line           1 , column           1 : a NUL byte\n");
}

}  // namespace
}  // namespace quarnel
