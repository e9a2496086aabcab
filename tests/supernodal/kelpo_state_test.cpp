// Saving and loading the solver state: in a caller's record and in a file of binary records,
// the file compared byte for byte with a layout written here from the record list.
#include "supernodal/driver/kelpo_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/units.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One binary record: its length in 4 little-endian bytes before and after its bytes.
std::string record(const std::string& bytes) {
    const int32_t n = static_cast<int32_t>(bytes.size());
    const std::string len(reinterpret_cast<const char*>(&n), 4);
    return len + bytes + len;
}
template <class T>
std::string raw(const Vec<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}
std::string i4(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The count record and, when the array holds elements, its data record.
template <class T>
std::string array_records(const sx2_array<T>& v) {
    return record(i4(static_cast<int32_t>(v.size()))) + (v.size() > 0 ? record(raw(v)) : "");
}

// The state file of the module as it stands, from the record list.
std::string expected_file() {
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    return record("1.1.5           ") + array_records(f.perm) + array_records(f.iperm) +
           array_records(f.snode) + array_records(f.sol2snode) + array_records(f.snode_etree) +
           array_records(f.EXTLNZ) + array_records(f.XBSUB) + array_records(f.BSUB) +
           array_records(f.ELNZ) + array_records(f.iszero) + record(raw(m.kelpo_int_params)) +
           record(raw(m.kelpo_real_params)) + record(i4(m.kelpo_defaults_pending ? -1 : 0));
}

// Everything a load restores, for comparisons.
struct snapshot {
    sx2_factor f;
    Vec<int64_t> ip;
    Vec<double> rp;
    bool pending;
    snapshot()
        : f(kelpo_module().factor),
          ip(kelpo_module().kelpo_int_params),
          rp(kelpo_module().kelpo_real_params),
          pending(kelpo_module().kelpo_defaults_pending) {}
};

template <class T>
void expect_same(const sx2_array<T>& a, const sx2_array<T>& b, const char* name) {
    EXPECT_EQ(a.allocated(), b.allocated()) << name;
    EXPECT_EQ(a.raw(), b.raw()) << name;
}

void expect_state(const snapshot& s) {
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    expect_same(f.perm, s.f.perm, "perm");
    expect_same(f.iperm, s.f.iperm, "iperm");
    expect_same(f.snode, s.f.snode, "snode");
    expect_same(f.sol2snode, s.f.sol2snode, "sol2snode");
    expect_same(f.snode_etree, s.f.snode_etree, "snode_etree");
    expect_same(f.EXTLNZ, s.f.EXTLNZ, "EXTLNZ");
    expect_same(f.XBSUB, s.f.XBSUB, "XBSUB");
    expect_same(f.BSUB, s.f.BSUB, "BSUB");
    expect_same(f.EXIDIAG, s.f.EXIDIAG, "EXIDIAG");
    expect_same(f.ELNZ, s.f.ELNZ, "ELNZ");
    expect_same(f.iszero, s.f.iszero, "iszero");
    EXPECT_EQ(f.panel_size, s.f.panel_size);
    EXPECT_EQ(m.kelpo_int_params, s.ip);
    EXPECT_EQ(m.kelpo_real_params, s.rp);
    EXPECT_EQ(m.kelpo_defaults_pending, s.pending);
}

// A factorised solver with constraints, a log-determinant and times, as a save would find it.
void install_factorised() {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    kelpo_module_state& m = kelpo_module();
    m.factor.iszero(2) = flag_true;
    m.kelpo_int_params(IP_CONSTRAINTS) = 1;
    m.kelpo_int_params(IP_RANK) = 4;
    m.kelpo_real_params(RP_LOGDET) = 3.25;
    m.kelpo_real_params(RP_TIME_NUMFAC) = 0.5;
}

class KelpoState : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder("kelpo_state");
        cwd = std::make_unique<testing::scoped_directory>(dir);
    }
    void TearDown() override {
        reset_units();
        cwd.reset();
    }
    std::string dir;
    std::unique_ptr<testing::scoped_directory> cwd;
};

TEST_F(KelpoState, RecordRoundTrip) {
    install_factorised();
    const snapshot before;
    kelpo_state rec;
    int32_t st = -1;
    kelpo_save_state(rec, st);
    EXPECT_EQ(st, 0);
    kelpo_set_defaults();
    kelpo_load_state(rec, st);
    EXPECT_EQ(st, 0);
    expect_state(before);  // EXIDIAG recomputed equals the hand-laid one
}

TEST_F(KelpoState, FreshRecordLoadsTheDefaultsPending) {
    install_factorised();
    kelpo_state rec;
    kelpo_init_state(rec);
    int32_t st = -1;
    kelpo_load_state(rec, st);
    const kelpo_module_state& m = kelpo_module();
    EXPECT_FALSE(m.factor.perm.allocated());
    EXPECT_FALSE(m.factor.EXIDIAG.allocated());
    EXPECT_TRUE(m.kelpo_defaults_pending);
    EXPECT_EQ(m.kelpo_int_params(IP_STATE), STAT_INIT);
    EXPECT_EQ(m.kelpo_int_params(IP_PANEL_SIZE), 256);
}

TEST_F(KelpoState, SaveKeepsTheLayoutPanelSize) {
    install_factorised();
    kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 64;  // for a later symbolic step only
    kelpo_state rec;
    int32_t st = -1;
    kelpo_save_state(rec, st);
    EXPECT_EQ(rec.int_params(IP_PANEL_SIZE), 2);
    kelpo_set_defaults();
    kelpo_load_state(rec, st);
    EXPECT_EQ(kelpo_module().factor.panel_size, 2);
    EXPECT_EQ(kelpo_module().factor.EXIDIAG.raw(), (std::vector<block_pos>{1, 4, 1, 6, 9}));
}

TEST_F(KelpoState, OrderedOnlyLoadsWithoutTheOtherArrays) {
    testing::install_two_supernode_factor(STAT_ORD);
    sx2_factor& f = kelpo_module().factor;
    for (auto* a : {&f.snode, &f.sol2snode, &f.snode_etree, &f.BSUB, &f.iszero}) a->release();
    f.EXTLNZ.release(), f.XBSUB.release(), f.ELNZ.release(), f.EXIDIAG.release();
    f.panel_size = 0;
    const snapshot ordered;
    kelpo_state rec;
    int32_t st = -1;
    kelpo_save_state(rec, st);
    EXPECT_TRUE(rec.perm.allocated());
    EXPECT_FALSE(rec.snode.allocated());
    kelpo_save_state_file(57, st);
    EXPECT_EQ(st, 0);

    install_factorised();
    kelpo_load_state(rec, st);
    expect_state(ordered);
    install_factorised();
    kelpo_load_state_file(57, st);
    EXPECT_EQ(st, 0);
    expect_state(ordered);  // arrays saved with count 0 are released, not kept
}

TEST_F(KelpoState, FileBytesFollowTheRecordList) {
    install_factorised();
    const snapshot before;
    const std::string expected = expected_file();
    int32_t st = -1;
    kelpo_save_state_file(57, st);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(unit_connected(57));  // opened for the save and closed again
    EXPECT_EQ(testing::read_file("fort.57"), expected);

    kelpo_set_defaults();
    kelpo_load_state_file(57, st);
    EXPECT_EQ(st, 0);
    expect_state(before);
    EXPECT_FALSE(unit_connected(57));
}

TEST_F(KelpoState, EmptyRowListHasNoDataRecord) {
    install_factorised();
    sx2_factor& f = kelpo_module().factor;
    // A single root supernode over all five columns: no rows below.
    f.snode.allocate(2);
    f.snode(1) = 1, f.snode(2) = 6;
    f.snode_etree.allocate(1, 0);
    f.sol2snode.allocate(5, 1);
    f.EXTLNZ.allocate(2);
    f.EXTLNZ(1) = 1, f.EXTLNZ(2) = 25;  // 3 panels of 2 columns: 4 * 6 = 24 values
    f.XBSUB.allocate(2, 1);
    f.BSUB.allocate(0);
    f.ELNZ.allocate(24, 0.5);
    kelpo_module().kelpo_int_params(IP_NS) = 1;
    kelpo_module().kelpo_int_params(IP_NBSUB) = 0;
    kelpo_module().kelpo_int_params(IP_NLNZ) = 24;
    find_exidiag(5, f.EXTLNZ, f.XBSUB, 2, 1, f.snode, f.EXIDIAG);
    const snapshot before;
    const std::string expected = expected_file();
    EXPECT_NE(expected.find(record(i4(0)) + record(i4(24))), std::string::npos);
    int32_t st = -1;
    kelpo_save_state_file(57, st);
    EXPECT_EQ(testing::read_file("fort.57"), expected);
    kelpo_set_defaults();
    kelpo_load_state_file(57, st);
    EXPECT_EQ(st, 0);
    snapshot after;
    EXPECT_FALSE(after.f.BSUB.allocated());  // count 0: absent after the load
    EXPECT_EQ(after.f.EXIDIAG.raw(), before.f.EXIDIAG.raw());
    EXPECT_EQ(after.f.ELNZ.raw(), before.f.ELNZ.raw());
}

TEST_F(KelpoState, CallerConnectedBinaryUnitStaysOpen) {
    install_factorised();
    const std::string path = dir + "/state.bin";
    open_options opt;
    opt.form = file_form::unformatted;
    opt.status = file_status::replace;
    open_unit(41, path, opt);
    int32_t st = -1;
    kelpo_save_state_file(41, st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(unit_connected(41));
    const snapshot before;
    kelpo_set_defaults();
    kelpo_load_state_file(41, st);  // from the start of the file
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(unit_connected(41));
    expect_state(before);
    close_unit(41);
    EXPECT_EQ(testing::read_file(path), expected_file());
}

TEST_F(KelpoState, TextUnitAndBadUnitsAreRefused) {
    install_factorised();
    const snapshot before;
    const std::string path = dir + "/text.txt";
    open_unit(42, path);  // formatted
    int32_t st = -1;
    kelpo_save_state_file(42, st);
    EXPECT_EQ(st, kelpo_status::save_file_trouble);
    kelpo_load_state_file(42, st);
    EXPECT_EQ(st, kelpo_status::load_file_trouble);
    close_unit(42);
    EXPECT_EQ(testing::read_file(path), "");
    kelpo_save_state_file(0, st);
    EXPECT_EQ(st, kelpo_status::save_file_trouble);
    kelpo_load_state_file(-3, st);
    EXPECT_EQ(st, kelpo_status::load_file_trouble);
    kelpo_load_state_file(57, st);  // no fort.57
    EXPECT_EQ(st, kelpo_status::load_file_trouble);
    EXPECT_FALSE(unit_connected(57));
    expect_state(before);
}

TEST_F(KelpoState, BadFilesLeaveTheSolverAsItWas) {
    install_factorised();
    const std::string good = expected_file();
    kelpo_module().factor.ELNZ(1) = 1234.5;  // the solver differs from the file
    const snapshot before;
    std::string other_version = good;
    other_version[4 + 4] = '6';  // "1.1.6"
    // Well-formed records whose tables say 4 equations against 5 in perm.
    std::string fewer_equations = good;
    const std::size_t int_table = good.size() - 12 - 1032 - 1032 + 4;
    const int64_t four = 4;
    fewer_equations.replace(int_table + (IP_NEQ - 1) * 8, 8,
                            std::string(reinterpret_cast<const char*>(&four), 8));
    const std::string cases[] = {
        other_version,
        good.substr(0, good.size() - 10),  // cut inside the last record
        good.substr(0, 24),                // nothing after the version
        "",                                // empty file
        fewer_equations,
    };
    for (const std::string& bytes : cases) {
        testing::write_file("fort.57", bytes);
        int32_t st = -1;
        kelpo_load_state_file(57, st);
        EXPECT_EQ(st, kelpo_status::load_file_trouble) << bytes.size();
        // A version record that cannot be read leaves the unit connected; any later trouble
        // closes what the load opened.
        EXPECT_EQ(unit_connected(57), bytes.empty()) << bytes.size();
        close_unit(57);
        expect_state(before);
    }
}

}  // namespace
}  // namespace quarnel
