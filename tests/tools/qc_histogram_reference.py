#!/usr/bin/python3
# Reference class counts for the QC histogram test (needs python3-numpy). Values below the first
# bound count in the first class and values at or above the last bound in the last class, so the
# values are clipped to the bounds before numpy's histogram (whose last class is closed).
import numpy as np

values = np.array([-3.0, 0.0, 0.5, 1.999, 2.0, 3.7, 5.0, 7.25, 9.999, 10.0, 12.0, 4.0, 6.0,
                   8.0, 2.5, 1e300])
for lo, hi, classes in [(0, 10, 5), (2, 8, 3), (-4, 16, 4)]:
    edges = lo + np.arange(classes + 1) * ((hi - lo) / classes)
    counts, _ = np.histogram(np.clip(values, edges[0], edges[-1]), bins=edges)
    print(lo, hi, classes, list(counts))
