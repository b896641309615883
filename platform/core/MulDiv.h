#pragma once
// Multiplies, then divides, with a 64-bit intermediate so that the product
// cannot overflow, rounding the quotient to the nearest integer (halves away
// from zero). Like the system call it stands for, it gives -1 when the
// divisor is 0 or the result does not fit in an int.
#include <cstdint>
#include <limits>

constexpr int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const std::int64_t half = divisor / 2;
    const std::int64_t result =
        product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (result > std::numeric_limits<int>::max() || result < -std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(result);
}
