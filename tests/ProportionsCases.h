#pragma once

// Inputs for checking the proportions against their extended-precision
// definition: a reproducible stream of hard cases and a digest of results,
// both the same on every platform (mt19937_64's output is fixed by the
// standard; no distribution is used).

#include <cstdint>
#include <limits>
#include <random>

namespace gleam::testing {

struct TScaledCase {
    int64_t Scale;
    int64_t Num;
    int64_t Den;
};

// FNV-1a over the bytes of 64-bit values, low byte first.
class TDigest {
public:
    void Add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            FValue ^= uint8_t(uint64_t(v) >> (8 * i));
            FValue *= 0x100000001b3;
        }
    }
    uint64_t Value() const { return FValue; }

private:
    uint64_t FValue = 0xcbf29ce484222325;
};

// Cases that stress every rounding step: operands of every bit length and
// either sign, exact quotients, exact halves, values a hair from a half or
// from an integer, the int64 extremes.
class THardCases {
public:
    explicit THardCases(uint64_t seed) : FRandom(seed) {}

    TScaledCase Next() {
        switch (below(6)) {
        case 0:  // anything, every bit length
            return {anyOperand(), anyOperand(), nonzero(anyOperand())};
        case 1: {  // an exact quotient Num / 2^j, products exact or just not
            const int j = int(1 + below(62));
            const int64_t num = withRandomSign(bits(int(1 + below(62))) | 1);
            const int64_t scale = withRandomSign(bits(int(1 + below(62 - unsigned(j) + 1))) | 1) * (int64_t(1) << (j - 1));
            return {scale, num, withRandomSign(int64_t(1) << j)};
        }
        case 2:
        case 3: {  // scale x Num / Den = k + 1/2 + delta / (2 M): a hair from a half
            const int scaleBits = below(2) == 0 ? 1 : int(1 + below(30));
            const int mBits = int(1 + below(unsigned(61 - scaleBits)));
            const int kBits = int(below(unsigned(62 - mBits)));
            const int64_t scale = bits(scaleBits);
            const int64_t m = bits(mBits);
            const int64_t k = bits(kBits);
            const auto delta = int64_t(below(5)) - 2;
            const int64_t num = (2 * k + 1) * m + delta;
            return {withRandomSign(scale), withRandomSign(num), withRandomSign(2 * scale * m)};
        }
        case 4: {  // Num = k x Den + delta: a hair from an integer
            const int denBits = int(1 + below(62));
            const int64_t den = bits(denBits);
            const int64_t k = bits(int(below(unsigned(63 - denBits))));
            const auto delta = int64_t(below(5)) - 2;
            const int64_t scale = below(2) == 0 ? 1 : bits(int(1 + below(63)));
            return {withRandomSign(scale), withRandomSign(k * den + delta), withRandomSign(den)};
        }
        default:  // the extremes and their neighbours
            return {extreme(), extreme(), nonzero(extreme())};
        }
    }

private:
    uint64_t below(unsigned n) { return n == 0 ? 0 : FRandom() % n; }
    // A value of exactly n bits (its top bit set); 0 for n = 0.
    int64_t bits(int n) {
        if (n == 0) return 0;
        const uint64_t top = uint64_t(1) << (n - 1);
        return int64_t((FRandom() & (top - 1)) | top);
    }
    int64_t withRandomSign(int64_t v) { return below(2) == 0 ? v : -v; }
    int64_t anyOperand() {
        const int n = int(below(65));
        if (n == 64) return int64_t(FRandom());
        return withRandomSign(bits(n));
    }
    int64_t extreme() {
        constexpr int64_t max = std::numeric_limits<int64_t>::max();
        constexpr int64_t min = std::numeric_limits<int64_t>::min();
        const int64_t power = int64_t(1) << below(63);
        const int64_t values[] = {0, 1, -1, 2, -2, max, min, max - 1, min + 1, power, -power, power + 1, power - 1};
        return values[below(sizeof values / sizeof values[0])];
    }
    static int64_t nonzero(int64_t v) { return v == 0 ? 1 : v; }

    std::mt19937_64 FRandom;
};

// Digests of both scaled results of whole families of cases, in a fixed
// order, for any pair of implementations.
template <class Round, class Trunc>
uint64_t SmallCasesDigest(int64_t bound, Round round, Trunc trunc) {
    TDigest digest;
    for (int64_t scale = -bound; scale <= bound; ++scale)
        for (int64_t num = -bound; num <= bound; ++num)
            for (int64_t den = -bound; den <= bound; ++den) {
                if (den == 0) continue;
                digest.Add(round(scale, num, den));
                digest.Add(trunc(scale, num, den));
            }
    return digest.Value();
}

template <class Round, class Trunc>
uint64_t HardCasesDigest(uint64_t seed, int64_t count, Round round, Trunc trunc) {
    TDigest digest;
    THardCases cases(seed);
    for (int64_t i = 0; i < count; ++i) {
        const TScaledCase c = cases.Next();
        digest.Add(round(c.Scale, c.Num, c.Den));
        digest.Add(trunc(c.Scale, c.Num, c.Den));
    }
    return digest.Value();
}

template <class Split>
uint64_t SplitDigest(int32_t from, int32_t to, Split split) {
    TDigest digest;
    for (int64_t h = from; h <= to; ++h) digest.Add(split(int32_t(h)));
    return digest.Value();
}

}  // namespace gleam::testing
