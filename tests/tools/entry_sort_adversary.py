#!/usr/bin/env python3
"""Builds keys on which the entry-table column sort (pivot = middle column, right part always
pushed, left part continued) keeps many ranges pending: in every range [L, R] the largest key
sits at R and the second largest in the middle, so the partition ends with the two largest as
the pushed right part and continues on [L, R - 2]. Prints the keys for
tests/sparse/entry_table_test.cpp and the number of pending ranges the sort needs on them."""
import sys


def entry_sort(keys):
    """The column sort on a list; returns (sorted keys, most ranges pending at once)."""
    items = list(keys)
    stack = [(0, len(items) - 1)]
    deepest = len(stack)
    while stack:
        left, right = stack.pop()
        while True:
            i, j = left, right
            pivot = items[(left + right) // 2]
            while True:
                while items[i] < pivot:
                    i += 1
                while pivot < items[j]:
                    j -= 1
                if j < i:
                    break
                items[i], items[j] = items[j], items[i]
                i += 1
                j -= 1
                if j < i:
                    break
            if i < right:
                stack.append((i, right))
                deepest = max(deepest, len(stack))
            right = j
            if not left < j:
                break
    return items, deepest


def build(n):
    pos = list(range(n))      # pos[p] = item at position p
    value = [None] * n
    top = n
    left, right = 0, n - 1
    while right - left + 1 >= 4:
        mid = (left + right) // 2
        value[pos[right]] = top - 1
        value[pos[mid]] = top - 2
        top -= 2
        # the partition swaps the middle with position right - 1
        pos[mid], pos[right - 1] = pos[right - 1], pos[mid]
        right -= 2
    rest = [x for x in range(n) if value[x] is None]
    for k, x in enumerate(rest):
        value[x] = k
    return value


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    keys = build(n)
    out, deepest = entry_sort(keys)
    assert out == sorted(keys)
    print(f"// n = {n}: the sort keeps up to {deepest} ranges pending")
    print("{" + ", ".join(str(k) for k in keys) + "}")
