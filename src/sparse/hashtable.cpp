// The generic growing hash table: probing, insertion with entry numbers, doubling in memory
// or through a scratch file, printing, and the packing of texts into integer keys.
#include "sparse/hashtable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "sparse/hash_functions.h"

namespace quarnel {

namespace {

// Keeps integer keys in an open-addressing table, one matrix column per slot, and numbers them 1,
// 2, 3 as they first appear. Lookup, insertion and regrowth share one probe, so a key is found
// along the same chain of slots that placed it. hashtable_init must come first, since find and add
// stop on a table without slots. An insertion that reaches the fill limit makes the table larger
// and places its columns anew, which can change slots but keeps entry numbers, so callers should
// hold on to numbers rather than slots. Separate helpers pack text into integer keys and back.
struct probe_result {
    int32_t data;  // entry number, 0 when absent, -1 when the probe gave up
    int64_t slot;  // slot of the key or where it goes, 0 when the probe gave up
};

// h = hashvec_lookup3(key, seed = keylen), slot = h mod nentry + 1, rehashing the key seeded
// with the previous hash on every collision, up to 5000 slots.
probe_result probe(const int32_t* key, int32_t keylen, const Mat<int32_t>& table, int64_t nentry) {
    int64_t h = hashvec_lookup3(keylen, key, keylen);
    for (int p = 0; p < hash_probe_limit; ++p) {
        // The remainder runs from 0 to nentry - 1 and columns count from 1, so with 8 slots a hash
        // of 21 gives slot 6.
        const int64_t s = h % nentry + 1;
        const int32_t* col = table.col(s);
        // An empty slot ends the search, because insertion would have used it before going further
        // along the chain. This holds only while entries are never removed singly and the entry
        // number of a filled slot is nonzero.
        if (col[keylen] == 0) return {0, s};
        if (std::equal(col, col + keylen, key)) return {col[keylen], s};
        h = hashvec_lookup3(keylen, key, h);
    }
    return {-1, 0};
}

int64_t fill_limit_of(int64_t nentry) {
    // The product is cut to a whole number: 65536 slots give 52428, and a single slot gives 0, so
    // that its first insertion already makes the table grow.
    return static_cast<int64_t>(0.8f * static_cast<float>(nentry));
}

void check_ready(const char* routine, const hashtable& t, const Vec<int32_t>& key) {
    if (t.nentry < 1 || t.table.cols() < t.nentry) stop_with(routine, ": table not initialised");
    if (key.size() < t.keylen) stop_with(routine, ": key shorter than", t.keylen, "words");
}

// Places the columns that `next` hands out (false at the end) into a zeroed table of
// `nentry` slots. False when a key finds no slot within 5000 probes.
template <class Next>
bool place_all(hashtable& t, int64_t nentry, Next next) {
    const int64_t rows = static_cast<int64_t>(t.keylen) + t.datalen;
    // The old columns are gone from here on, so next must read from storage other than t.table.
    // The zeros matter as well, since a 0 in the entry number word marks a free slot.
    t.table.clear();
    t.table.resize(rows, nentry, 0);
    const int32_t* col;
    while (next(col)) {
        // nentry comes as an argument because t.nentry still holds the old size while the columns
        // are being placed.
        const probe_result r = probe(col, t.keylen, t.table, nentry);
        if (r.slot == 0) return false;
        std::memcpy(t.table.col(r.slot), col, sizeof(int32_t) * static_cast<size_t>(rows));
    }
    return true;
}

}  // namespace

void hashtable_init(hashtable& t, int32_t keylen, std::optional<int32_t> size,
                    std::optional<int32_t> datalen, std::optional<std::string_view> storage,
                    std::optional<bool> verbose) {
    const int32_t nentry = size ? *size : 65536;
    const int32_t dlen = datalen ? *datalen : 4;
    if (keylen < 1) stop_with("hashtable_init: key length below 1:", keylen);
    if (nentry < 1) stop_with("hashtable_init: size below 1:", nentry);
    // Every new entry writes its number and three words of -1.
    if (dlen < 4) stop_with("hashtable_init: datalen below 4:", dlen);
    t.storage = fit(storage ? *storage : "fil", 3);
    t.verbose = verbose ? *verbose : true;
    t.nentry = nentry;
    t.nfilled = 0;
    t.maxfill = fill_limit_of(t.nentry);
    t.keylen = keylen;
    t.datalen = dlen;
    t.table.clear();
    t.table.resize(static_cast<int64_t>(keylen) + dlen, nentry, 0);
}

void hashtable_reset(hashtable& t) {
    t.table.clear();
    t.storage = "fil";
    t.verbose = true;
    // A size of -1 makes find and add stop until hashtable_init is called again; datalen keeps its
    // value.
    t.nentry = -1;
    t.nfilled = 0;
    t.maxfill = 0;
    t.keylen = 0;
}

void hashtable_find(const Vec<int32_t>& key, const hashtable& t, int32_t& data, int64_t& slot) {
    check_ready("hashtable_find", t, key);
    const probe_result r = probe(key.data(), t.keylen, t.table, t.nentry);
    data = r.data;
    slot = r.slot;
}

void hashtable_add(const Vec<int32_t>& key, hashtable& t, int32_t& data, int64_t& slot) {
    check_ready("hashtable_add", t, key);
    const probe_result r = probe(key.data(), t.keylen, t.table, t.nentry);
    data = r.data;
    slot = r.slot;
    if (r.data != 0) return;  // present, or no slot within 5000 probes
    if (t.nfilled >= INT32_MAX) stop_with("hashtable_add: more than 2147483647 entries");
    // Numbers come straight from the count, so the fourth new key gets 4; the limit above keeps
    // the number within 32 bits.
    t.nfilled += 1;
    data = static_cast<int32_t>(t.nfilled);
    int32_t* col = t.table.col(r.slot);
    std::copy(key.data(), key.data() + t.keylen, col);
    col[t.keylen] = data;
    col[t.keylen + 1] = col[t.keylen + 2] = col[t.keylen + 3] = -1;
    if (t.nfilled >= t.maxfill) {
        hashtable_expand(t, text_eq(t.storage, "mem") ? "memory" : "file");
        // The caller writes data words through the slot: give the one after the growth.
        slot = probe(key.data(), t.keylen, t.table, t.nentry).slot;
    }
}

void hashtable_expand(hashtable& t, std::string_view mode) {
    const int64_t old_size = t.nentry;
    const int64_t rows = static_cast<int64_t>(t.keylen) + t.datalen;
    // Float arithmetic doubles sizes exactly up to 16777216 slots; a larger size is first rounded
    // to the nearest float.
    int64_t size = static_cast<int64_t>(2.0f * static_cast<float>(old_size));
    const bool in_memory = mode.substr(0, 3) == "mem";
    if (in_memory) {
        // Both tables exist at once in this branch: with the new one twice as large, about three
        // times the old memory is needed.
        const Mat<int32_t> old = std::move(t.table);
        int64_t s = 0;
        auto next = [&](const int32_t*& col) {
            for (; s < old_size; ++s) {
                if (old(t.keylen + 1, s + 1) > 0) {
                    col = old.col(++s);
                    return true;
                }
            }
            return false;
        };
        // A key that finds no slot within 5000 probes makes the table grow further.
        while (!place_all(t, size, next)) {
            size *= 2;
            // The failed attempt used up part of the old columns, so the scan starts over.
            s = 0;
        }
    } else {
        const int32_t unit = hash_free_unit(999);
        if (unit < 0) stop_with("hashtable_expand: units 999 and 1000 are both in use");
        open_options opt;
        opt.form = file_form::unformatted;
        opt.access = file_access::stream;
        open_scratch(unit, opt);
        // Only filled slots go to the file, so the reader needs no markers and ends at the first
        // short read.
        for (int64_t s = 1; s <= old_size; ++s) {
            if (t.table(t.keylen + 1, s) > 0) {
                write_bytes(unit, t.table.col(s), sizeof(int32_t) * static_cast<size_t>(rows));
            }
        }
        t.table.clear();  // the old table goes before the new one comes
        std::vector<int32_t> buf(static_cast<size_t>(rows));
        auto next = [&](const int32_t*& col) {
            const size_t want = sizeof(int32_t) * buf.size();
            if (read_bytes(unit, buf.data(), want) < want) return false;
            col = buf.data();
            return true;
        };
        for (;;) {
            // The first pass needs the rewind too, as the writing left the unit at its end.
            rewind_unit(unit);
            if (place_all(t, size, next)) break;
            size *= 2;
        }
        close_unit(unit);
    }
    t.nentry = size;
    t.maxfill = fill_limit_of(t.nentry);
    if (t.verbose) {
        console_line(std::string(in_memory ? "   hash expanded on memory: entries from "
                                           : "   hash expanded on file: entries from ") +
                     std::to_string(old_size) + " to " + std::to_string(size));
    }
}

void hashtable_print(const hashtable& t) {
    list_write("Hashtable");
    console_line(" nentry  =" + fmt_I(t.nentry, 10));
    console_line(" keylen  =" + fmt_I(t.keylen, 10));
    console_line(" nfilled =" + fmt_I(t.nfilled, 10));
    console_line(" maxfill =" + fmt_I(t.maxfill, 10));
    console_line(" datalen =" + fmt_I(t.datalen, 10));
    if (t.table.cols() == 0) return;
    // (I5,":",<keylen>I11,2X,<datalen>I11)
    for (int64_t s = 1; s <= t.nentry && s <= t.table.cols(); ++s) {
        const int32_t* col = t.table.col(s);
        std::string line = fmt_I(s, 5) + ":";
        for (int32_t k = 0; k < t.keylen; ++k) line += fmt_I(col[k], 11);
        line += "  ";
        for (int32_t k = 0; k < t.datalen; ++k) line += fmt_I(col[t.keylen + k], 11);
        console_line(line);
    }
}

namespace {

template <class W>
void pack(int32_t L, std::string_view text, Vec<W>& key) {
    constexpr int32_t w = sizeof(W);
    // Rounds up to whole words: 6 characters take 2 words of 4 bytes or 1 of 8, and an L of 0 or
    // less takes none.
    const int32_t words = L > 0 ? (L + w - 1) / w : 0;
    // The key only grows; words beyond the packed ones keep their old contents.
    if (key.size() < words) key.resize(words);
    for (int32_t i = 0; i < words; ++i) {
        unsigned char bytes[w];
        for (int32_t b = 0; b < w; ++b) {
            const int32_t pos = i * w + b;  // characters past L or past the text are blanks
            bytes[b] = (pos < L && pos < static_cast<int32_t>(text.size()))
                           ? static_cast<unsigned char>(text[pos])
                           : ' ';
        }
        W v;
        // The bytes keep their memory order, so on a little-endian machine "AB" with L = 2 becomes
        // the 4-byte word hexadecimal 20204241.
        std::memcpy(&v, bytes, w);
        key(i + 1) = v;
    }
}

template <class W>
void unpack(int32_t L, const Vec<W>& key, std::string& text) {
    constexpr int32_t w = sizeof(W);
    const int32_t words = L > 0 ? (L + w - 1) / w : 0;
    // A longer text is not shortened, and its characters from L on stay as they were.
    if (static_cast<int32_t>(text.size()) < L) text.resize(L > 0 ? L : 0, ' ');
    for (int32_t i = 0; i < words && i < key.size(); ++i) {
        unsigned char bytes[w];
        const W v = key(i + 1);
        std::memcpy(bytes, &v, w);
        for (int32_t b = 0; b < w; ++b) {
            const int32_t pos = i * w + b;
            // Drops the blanks that filled the last word: with L = 6 the second 4-byte word covers
            // positions 4 to 7, and 6 and 7 are skipped.
            if (pos < L) text[pos] = static_cast<char>(bytes[b]);
        }
    }
}

}  // namespace

void string_to_intkey(int32_t L, std::string_view text, Vec<int32_t>& key) { pack(L, text, key); }
void string_to_intkey8(int32_t L, std::string_view text, Vec<int64_t>& key) { pack(L, text, key); }
void intkey_to_string(int32_t L, const Vec<int32_t>& key, std::string& text) {
    unpack(L, key, text);
}
void intkey8_to_string(int32_t L, const Vec<int64_t>& key, std::string& text) {
    unpack(L, key, text);
}

}  // namespace quarnel
