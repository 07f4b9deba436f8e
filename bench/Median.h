#pragma once

#include <algorithm>
#include <vector>

// The median of a benchmark's rounds: one slow round, from a machine busy elsewhere, moves it
// little.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
