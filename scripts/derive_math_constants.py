#!/usr/bin/env python3
"""Derives the constants of engine/EngineMath.h.

Chebyshev fits (near-minimax) in 60-digit arithmetic with mpmath, rounded to double, and the
relative error of each rounded polynomial on a dense grid. Run: python3 scripts/derive_math_constants.py (needs mpmath)
"""
import mpmath as mp

mp.mp.dps = 60

SIN_REACH = mp.mpf('0.788')     # a little beyond pi/4: the nearest multiple may be one off at a half
ATAN_REACH = mp.mpf('0.4375')   # the largest reduced argument of the arctangent


def fit(g, zmax, degree):
    """Coefficients (lowest power first, rounded to double) of a degree-`degree` fit of g on [0, zmax]."""
    coeffs = mp.chebyfit(g, [mp.mpf(0), zmax], degree + 1)
    return [float(c) for c in coeffs][::-1]


def poly(c, z):
    s = mp.mpf(0)
    for a in reversed(c):
        s = s * z + mp.mpf(a)
    return s


def worst(approx, exact, reach):
    return max(abs(approx(x) / exact(x) - 1) for x in (reach * mp.mpf(i) / 3000 for i in range(1, 3001)))


def sin_rest(z):    # (sin x - x) / x^3 as a function of z = x^2
    x = mp.sqrt(z)
    return (mp.sin(x) - x) / x ** 3 if z else mp.mpf(-1) / 6


def cos_rest(z):    # (cos x - 1 + z/2) / z^2
    return (mp.cos(mp.sqrt(z)) - 1 + z / 2) / z ** 2 if z else mp.mpf(1) / 24


def atan_rest(z):   # (t - atan t) / t^3
    t = mp.sqrt(z)
    return (t - mp.atan(t)) / t ** 3 if z else mp.mpf(1) / 3


def top_bits(v, bits):
    """v cut to its leading `bits` significant bits: an exact double."""
    e = mp.floor(mp.log(abs(v), 2))
    q = mp.mpf(2) ** (e - bits + 1)
    return float(mp.floor(v / q) * q)


def split(v):
    hi = float(v)
    return hi, float(v - mp.mpf(hi))


def show(name, values):
    print(name)
    for v in values:
        print('    %r,' % v)


def main():
    s = fit(sin_rest, SIN_REACH ** 2, 6)
    c = fit(cos_rest, SIN_REACH ** 2, 5)
    a = fit(atan_rest, ATAN_REACH ** 2, 11)
    show('sin S(z)', s)
    print('  relative error', mp.nstr(worst(lambda x: x + x * x * x * poly(s, x * x), mp.sin, SIN_REACH), 3))
    show('cos C(z)', c)
    print('  relative error', mp.nstr(worst(lambda x: 1 - x * x / 2 + x ** 4 * poly(c, x * x), mp.cos, SIN_REACH), 3))
    show('atan P(z)', a)
    print('  relative error', mp.nstr(worst(lambda t: t - t ** 3 * poly(a, t * t), mp.atan, ATAN_REACH), 3))

    half_pi = mp.pi / 2
    p1 = top_bits(half_pi, 33)
    p2 = top_bits(half_pi - p1, 33)
    p3 = float(half_pi - p1 - p2)
    print('pi/2 in parts', repr(p1), repr(p2), repr(p3))
    print('2/pi', repr(float(2 / mp.pi)))
    for name, v in (('atan(1/2)', mp.atan(0.5)), ('pi/4', mp.pi / 4), ('atan(3/2)', mp.atan(1.5)),
                    ('pi/2', mp.pi / 2)):
        print(name, 'high, low', *map(repr, split(v)))


if __name__ == '__main__':
    main()
