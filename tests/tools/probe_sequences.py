#!/usr/bin/env python3
"""Slot sequences of the hash probes, worked out step by step from the probe definitions with
Python integers (independent of the C++ code). Prints the tables committed in
tests/sparse/hash_probe_test.cpp."""

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


def rot32(x, k):
    return ((x << k) | (x >> (32 - k))) & M32


def rot32w(x, k):
    # the 32-bit rotation formula applied to 64-bit words: no rotation above 2^32
    return ((x << k) & M64) | (x >> (32 - k))


def mix(a, b, c, rot, m):
    a = ((a - c) & m) ^ rot(c, 4); c = (c + b) & m
    b = ((b - a) & m) ^ rot(a, 6); a = (a + c) & m
    c = ((c - b) & m) ^ rot(b, 8); b = (b + a) & m
    a = ((a - c) & m) ^ rot(c, 16); c = (c + b) & m
    b = ((b - a) & m) ^ rot(a, 19); a = (a + c) & m
    c = ((c - b) & m) ^ rot(b, 4); b = (b + a) & m
    return a, b, c


def final(a, b, c, rot, m):
    c = (c ^ b) - rot(b, 14) & m
    a = (a ^ c) - rot(c, 11) & m
    b = (b ^ a) - rot(a, 25) & m
    c = (c ^ b) - rot(b, 16) & m
    a = (a ^ c) - rot(c, 4) & m
    b = (b ^ a) - rot(a, 14) & m
    c = (c ^ b) - rot(b, 24) & m
    return a, b, c


def hashm_lookup3_slots(row, col, capacity, count):
    a, b, c = row & M64, col & M64, 0x12345678
    out = []
    for _ in range(count):
        a, b, c = mix(a, b, c, rot32w, M64)
        out.append((c & (capacity - 1)) + 1)
    return out


def hashrvec_slots(key, capacity, count):
    n = len(key)
    w = [k & M64 for k in key]
    a = w[0]
    b = w[1] if n >= 2 else 0xFFFFFFFF9E3779B9
    c = w[2] if n >= 3 else 0x12345678
    a, b, c = mix(a, b, c, rot32w, M64)
    if n >= 3:
        k = 3
        while k + 3 <= n:
            a, b, c = w[k], w[k + 1], w[k + 2]
            a, b, c = mix(a, b, c, rot32w, M64)
            k += 3
        if k < n:
            a = w[k]
            if k + 1 < n:
                b = w[k + 1]
            a, b, c = final(a, b, c, rot32w, M64)
    out = []
    for _ in range(count):
        out.append((c & (capacity - 1)) + 1)
        a, b, c = mix(a, b, c, rot32w, M64)
    return out


def murmur3(words, seed):
    h = seed & M32
    for w in words:
        k = (w & M32) * 0xCC9E2D51 & M32
        k = rot32(k, 15)
        k = k * 0x1B873593 & M32
        h ^= k
        h = rot32(h, 13)
        h = (h * 5 + 0xE6546B64) & M32
    h ^= 4 * len(words)
    h ^= h >> 16
    h = h * 0x85EBCA6B & M32
    h ^= h >> 13
    h = h * 0xC2B2AE35 & M32
    h ^= h >> 16
    return h


def signed32(x):
    return x - (1 << 32) if x & 0x80000000 else x


def murmur_slots(key, capacity, count):
    h = murmur3(key, len(key))
    out = []
    for _ in range(count):
        hs = signed32(h)
        habs = (abs(hs) if hs != -(1 << 31) else hs) & M32
        out.append(((capacity - 1) & habs) + 1)
        h = murmur3(key, signed32(h))
    return out


def bswap(x):
    x &= M32
    return int.from_bytes(x.to_bytes(4, "little"), "big")


def hashvec_lookup3(key, seed):
    seed &= M64
    low, high = seed & M32, seed >> 32
    a = b = c = (0xDEADBEEF + 4 * len(key) + high) & M32
    c = (c + low) & M32
    k = [bswap(x) for x in key]
    i, left = 0, len(k)
    while left > 3:
        a = (a + k[i]) & M32; b = (b + k[i + 1]) & M32; c = (c + k[i + 2]) & M32
        a, b, c = mix(a, b, c, rot32, M32)
        left -= 3; i += 3
    if left == 3: c = (c + k[i + 2]) & M32
    if left >= 2: b = (b + k[i + 1]) & M32
    if left >= 1: a = (a + k[i]) & M32
    a, b, c = final(a, b, c, rot32, M32)
    return ((c << 32) | b) >> 1


def hashtable_slots(key, nentry, count):
    h = hashvec_lookup3(key, len(key))
    out = []
    for _ in range(count):
        out.append(h % nentry + 1)
        h = hashvec_lookup3(key, h)
    return out


def cpp(v):
    return "{" + ", ".join(str(x) for x in v) + "}"


if __name__ == "__main__":
    print("// hashm_address_lookup3: row, column, capacity, slots")
    for r, c, cap in [(1, 1, 8), (2, 5, 1024), (100000, 100001, 1 << 20), (7, 7, 131072)]:
        print(f"{{{r}, {c}, {cap}, {cpp(hashm_lookup3_slots(r, c, cap, 6))}}},")
    print("// hashrvec_address_lookup3: key, capacity, slots")
    for key, cap in [([9], 64), ([3, 4], 64), ([1, 2, 3], 256), ([1, 2, 3, 4], 256),
                     ([5, 6, 7, 8, 9], 1024), ([1, 2, 3, 4, 5, 6, 7], 1024)]:
        print(f"{{{cpp(key)}, {cap}, {cpp(hashrvec_slots(key, cap, 6))}}},")
    print("// hashvec_address_murmur3: key, capacity, slots")
    for key, cap in [([1], 16), ([42, 7], 1024), ([-5, 0, 123456789], 4096)]:
        print(f"{{{cpp(key)}, {cap}, {cpp(murmur_slots(key, cap, 6))}}},")
    print("// hashtable probe: key, nentry, slots")
    for key, n in [([1], 10), ([3, 1, 4], 65536), ([-1, 2], 20)]:
        print(f"{{{cpp(key)}, {n}, {cpp(hashtable_slots(key, n, 6))}}},")
    print("// hashvec_lookup3 values: key, seed, hash")
    for key, seed in [([], 0), ([1], 1), ([1, 2, 3, 4], 4), ([7, 8], 123456789012345)]:
        print(f"{{{cpp(key)}, {seed}, {hashvec_lookup3(key, seed)}}},")
