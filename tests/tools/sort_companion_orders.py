#!/usr/bin/env python3
"""Companion orders after the two quicksorts of the sorting utilities, on keys with many
repeats, so that the order of equal keys shows the pivot rule: the key-and-companion sort takes
the median of the keys at lo, mid and hi; the range quicksort takes the middle key. Written from
the description of the sorts, not from our C++; plain Python 3, no packages. Prints the keys
and both companion orders for tests/sparse/sort_utils_test.cpp; with --check it also shows that
the other pivot rule would give other orders."""
import sys


def insertion_sink(k, c, lo, hi):
    for j in range(lo + 1, hi + 1):
        p = j
        while p > lo and k[p] < k[p - 1]:
            k[p], k[p - 1] = k[p - 1], k[p]
            c[p], c[p - 1] = c[p - 1], c[p]
            p -= 1


def median3(kl, km, kh):
    if kl < kh:
        return kl if km < kl else min(km, kh)
    return kh if km < kh else min(km, kl)


def key_companion_sort(keys, median=True):
    n = len(keys)
    k = [None] + list(keys)
    c = [None] + list(range(1, n + 1))
    stack = [(1, n)] if n >= 2 else []
    while stack:
        lo, hi = stack.pop()
        if hi - lo > 20:
            mid = (lo + hi) // 2
            pivot = median3(k[lo], k[mid], k[hi]) if median else k[mid]
            i, j = lo - 1, hi + 1
            while True:
                j -= 1
                while k[j] > pivot:
                    j -= 1
                i += 1
                while k[i] < pivot:
                    i += 1
                if i >= j:
                    break
                k[i], k[j] = k[j], k[i]
                c[i], c[j] = c[j], c[i]
            if j - lo < hi - j:
                stack.append((j + 1, hi))
                stack.append((lo, j))
            else:
                stack.append((lo, j))
                stack.append((j + 1, hi))
        elif hi > lo:
            insertion_sink(k, c, lo, hi)
    return c[1:]


def range_quicksort(keys, median=False):
    n = len(keys)
    k = [None] + list(keys)
    c = [None] + list(range(1, n + 1))
    lo, hi = 1, n
    L, R = lo, hi
    stack = []
    if R - L > 32:
        while True:
            mid = (L + R) // 2
            pivot = median3(k[L], k[mid], k[R]) if median else k[mid]
            i, j = L, R
            while True:
                while k[i] < pivot:
                    i += 1
                while k[j] > pivot:
                    j -= 1
                if i < j:
                    k[i], k[j] = k[j], k[i]
                    c[i], c[j] = c[j], c[i]
                    i += 1
                    j -= 1
                else:
                    break
            if i - L > R - j:
                if i - L > 32:
                    stack.append((L, i - 1))
                L = j + 1
            else:
                if R - j > 32:
                    stack.append((j + 1, R))
                R = i - 1
            if R - L > 32:
                continue
            if not stack:
                break
            L, R = stack.pop()
    # the final stable insertion pass over lo..hi
    for j in range(lo + 1, hi + 1):
        key, comp = k[j], c[j]
        i = j - 1
        while i >= lo and k[i] > key:
            k[i + 1], c[i + 1] = k[i], c[i]
            i -= 1
        k[i + 1], c[i + 1] = key, comp
    return c[1:]


# 60 keys from 0..4 (random.Random(1).randrange(5), drawn once and written out).
KEYS = [1, 4, 0, 2, 0, 3, 3, 3, 3, 1, 0, 3, 0, 3, 3, 4, 0, 3, 2, 1, 4, 0, 2, 0, 0, 0, 4, 0, 3, 1,
        3, 0, 4, 1, 3, 3, 4, 1, 2, 1, 1, 3, 2, 0, 3, 4, 0, 1, 2, 0, 2, 4, 3, 4, 1, 2, 2, 4, 3, 4]

if __name__ == "__main__":
    print("keys", KEYS)
    print("key_companion_sort", key_companion_sort(KEYS))
    print("range_quicksort", range_quicksort(KEYS))
    if "--check" in sys.argv:
        print("middle pivot differs:", key_companion_sort(KEYS, False) != key_companion_sort(KEYS))
        print("median pivot differs:", range_quicksort(KEYS, True) != range_quicksort(KEYS))
