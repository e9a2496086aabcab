#!/usr/bin/env python3
# Reference genotypes on shared chip markers and on the sex-chromosome sets for the 3-chip
# fixture of tests/qctool/checks/snp_genotypes_test.cpp, computed from the table itself (plain Python, no
# package): a marker is shared by a call's chips when it is in use (s4 is excluded, and with the
# X set asked for so is every marker on chromosome 30 or above) and has a position above 0 on each; animal m's entry is its genotype at the marker's position on its own
# chip, markers in file order. Matrix values are truncated toward zero, codes keep their low byte.
snps = [  # name, chr, positions on chips A, B, C
    ("s1", 1, (1, 0, 1)),
    ("s2", 1, (2, 1, 0)),
    ("s3", 2, (3, 2, 2)),
    ("s4", 2, (4, 0, 3)),
    ("s5", 3, (5, 3, 0)),
    ("s6", 3, (0, 4, 4)),
    ("s7", 30, (6, 5, 0)),
    ("s8", 30, (7, 0, 5)),
    ("s9", 31, (0, 6, 6)),
]
excluded = {"s4"}
chip = {1: 1, 2: 2, 3: 3, 4: 2}  # animal -> chip (1-based)
codes = {  # animal_genotypes, by chip position
    1: [0, 1, 2, 5, 1, 0, 2],
    2: [2, 2, 1, 0, 5, 1],
    3: [1, 0, 5, 2, 2, 0],
    4: [0, 5, 258, 1, 1, 2],
}
matrix = {  # rows of the genotype matrix (7 columns), by chip position
    1: [2.0, 0.0, 1.0, 1.0, 5.0, 2.0, 0.0],
    2: [1.0, 0.0, 2.0, 2.0, 1.0, 5.0, 5.0],
    3: [1.7, 2.0, 0.0, 1.0, 5.0, 2.0, 5.0],
    4: [2.0, 2.0, 0.0, 5.0, 1.0, 0.0, 5.0],
}


def shared(animals):
    chips = [chip[a] - 1 for a in animals]
    return [s for s in snps
            if s[0] not in excluded and s[1] < 30 and all(s[2][c] > 0 for c in chips)]


def genotypes(animals, table, value):
    taken = shared(animals)
    return [" ".join(str(value(table[a][s[2][chip[a] - 1] - 1])) for s in taken) for a in animals]


calls = [(1,), (2,), (1, 2), (2, 1), (1, 3), (2, 4), (2, 3), (1, 2, 3), (3, 1, 2), (2, 4, 1)]
print("// shared-marker calls: animals, count, int vectors, real vectors")
for call in calls:
    ints = genotypes(call, codes, lambda v: v & 0xFF)
    reals = genotypes(call, matrix, lambda v: int(v) & 0xFF) if len(call) > 1 else []
    animals = ", ".join(str(a) for a in call + (0,) * (3 - len(call)))
    q = lambda v: "{" + ", ".join(f'"{x}"' for x in v) + "}"
    print(f"{{{{{animals}}}, {len(shared(call))}, {q(ints)}, {q(reals)}}},")

print("// sex sets: animal, chr, count, codes")
for a in chip:
    for chr_ in (30, 31):
        taken = [s for s in snps if s[1] == chr_ and s[2][chip[a] - 1] > 0]
        vals = " ".join(str(codes[a][s[2][chip[a] - 1] - 1] & 0xFF) for s in taken)
        print(f'{{{a}, {chr_}, {len(taken)}, "{vals}"}},')
