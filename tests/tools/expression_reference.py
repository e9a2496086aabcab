#!/usr/bin/python3
# Reference values of the formula evaluator's table (python3 standard library only): the same
# formulas as the evaluator, including its conventions (sind multiplies by 180/pi, pi = 3.14159).
import math
d = 180.0 / math.pi
print("sind(90)", repr(math.sin(90 * 180.0 / 3.141592653589793)))
print("sin(pi)", repr(math.sin(3.14159)))
print("2^100", repr(2.0 ** 100))
print("exp(56)", repr(math.exp(56)))
print("tan(1.5708)", repr(math.tan(1.5708)))
print("tand(90)", repr(math.tan(90 * 180.0 / 3.141592653589793)))
print("sinh(-100)", repr(math.sinh(-100)))
print("cosh(-200)", repr(math.cosh(-200)))
