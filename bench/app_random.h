// The deterministic choices behind the application-like benchmark image: a
// fixed-seed generator (splitmix64) and a Zipf-like pick among the entries of
// a pool, so that the same arguments always give the same bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fixtures/split_mix.h"

namespace bench {

class Random : public fixture::SplitMix64 {
public:
    using SplitMix64::SplitMix64;

    // 0 <= value < n (n > 0).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
    // lo <= value <= hi.
    int32_t between(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1)));
    }
    // 0 <= value < 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // A geometric count with the given mean (0, 1, 2, ...).
    uint32_t geometric(double mean) {
        if (mean <= 0) return 0;
        const double u = 1.0 - unit();  // in (0, 1]
        return static_cast<uint32_t>(std::floor(-std::log(u) * mean));
    }
    // An index drawn with the given relative weights.
    size_t weighted(const double* weights, size_t count) {
        double total = 0;
        for (size_t i = 0; i < count; ++i) total += weights[i];
        double at = unit() * total;
        for (size_t i = 0; i + 1 < count; ++i) {
            if (at < weights[i]) return i;
            at -= weights[i];
        }
        return count - 1;
    }
    size_t weighted(std::initializer_list<double> weights) {
        return weighted(weights.begin(), weights.size());
    }
};

// Ranks 0..n-1 with probability proportional to 1 / (rank + 1)^exponent,
// each rank standing for a pool entry chosen by a fixed shuffle, so that the
// popular entries lie anywhere in the pool.
class ZipfPick {
public:
    ZipfPick() = default;
    ZipfPick(uint32_t n, double exponent, Random& random) : entryOfRank_(n) {
        cumulative_.reserve(n);
        double sum = 0;
        for (uint32_t r = 0; r < n; ++r) {
            sum += 1.0 / std::pow(r + 1.0, exponent);
            cumulative_.push_back(sum);
            entryOfRank_[r] = r;
        }
        for (uint32_t i = n; i > 1; --i) std::swap(entryOfRank_[i - 1], entryOfRank_[random.below(i)]);
    }
    bool empty() const { return cumulative_.empty(); }
    uint32_t pick(Random& random) const {
        const double at = random.unit() * cumulative_.back();
        const auto rank = std::upper_bound(cumulative_.begin(), cumulative_.end(), at) - cumulative_.begin();
        return entryOfRank_[std::min(static_cast<size_t>(rank), entryOfRank_.size() - 1)];
    }

private:
    std::vector<double> cumulative_;
    std::vector<uint32_t> entryOfRank_;
};

}  // namespace bench
