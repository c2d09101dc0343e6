/*
 * Formats and rounds numbers for display: thousands separators, floor and ceiling division, and
 * division rounded to the nearest whole number with halves to the even neighbour. Each rounding
 * routine makes the divisor positive, takes the floored quotient and remainder, then compares
 * twice the remainder with the divisor to decide whether to step up. Products and doubled
 * remainders are held in 128-bit figures so they do not overflow 64 bits.
 */
#include "engine/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/text.h"

namespace tallyleaf {
namespace {
__extension__ typedef __int128 Int128;  // exact products of two 64-bit figures
}  // namespace

std::string with_commas(long long n) {
  // Negated in unsigned arithmetic so the most negative figure still yields its magnitude.
  unsigned long long v = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(v);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (n < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: for "1234567",
    // before indexes 1 and 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

long long floor_div(long long num, long long den) {
  long long q = num / den, r = num % den;
  // Division truncates towards zero, so when the remainder's sign differs from the divisor's the
  // floor lies one lower: -7 / 2 gives q = -3, r = -1, and becomes -4.
  if (r != 0 && ((r < 0) != (den < 0))) --q;
  return q;
}

long long ceil_div(long long num, long long den) { return -floor_div(-num, den); }

long long round_half_even_wide(WideInt num, WideInt den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  WideInt q = num / den, rem = num % den;
  if (rem < 0) {
    --q;
    rem += den;
  }
  // Example 7 / 2: q = 3, rem = 1, twice rem equals den and q is odd, so 4; 5 / 2 stays 2.
  if (rem * 2 > den || (rem * 2 == den && (q % 2 != 0))) ++q;
  const WideInt hi = static_cast<WideInt>(INT64_MAX), lo = static_cast<WideInt>(INT64_MIN);
  return static_cast<long long>(q > hi ? hi : q < lo ? lo : q);
}

long long round_half_even(long long num, long long den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  long long q = floor_div(num, den);
  // Doubled in 128 bits so a remainder near the 64-bit limit cannot overflow.
  Int128 twice_rem = static_cast<Int128>(num - q * den) * 2;
  if (twice_rem > den || (twice_rem == den && (q % 2 != 0))) ++q;
  return q;
}

std::string fixed_half_even(long long num, long long den, int decimals) {
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  Int128 scaled = static_cast<Int128>(num) * scale;
  long long r;
  {
    // round_half_even on 128-bit numerator
    Int128 n = scaled, d = den;
    if (d < 0) {
      n = -n;
      d = -d;
    }
    Int128 q = n / d, rem = n % d;
    if (rem != 0 && rem < 0) {
      --q;
      rem += d;
    }
    // Example fixed_half_even(3, 20, 1): 30 / 20 gives q = 1, rem = 10, an exact half with q odd,
    // so r = 2 and the text is "0.2".
    if (rem * 2 > d || (rem * 2 == d && (q % 2 != 0))) ++q;
    r = static_cast<long long>(q);
  }
  bool negative = r < 0;
  unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(r) : static_cast<unsigned long long>(r);
  std::string whole = std::to_string(a / static_cast<unsigned long long>(scale));
  std::string out = negative ? "-" + whole : whole;
  if (decimals > 0) {
    std::string frac = std::to_string(a % static_cast<unsigned long long>(scale));
    // The fraction is left-padded with zeros to `decimals` digits: r = 5 with two decimals gives
    // "0.05".
    out += '.' + std::string(static_cast<size_t>(decimals) - frac.size(), '0') + frac;
  }
  return out;
}

// Under the default rounding mode, nearbyint sends halves to the even neighbour.
long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

std::string pad_right(std::string_view text, size_t width) {
  // Width counts code points, not bytes, so a multi-byte character counts once.
  size_t len = codepoint_length(text);
  std::string out(text);
  if (len < width) out.append(width - len, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  size_t len = codepoint_length(text);
  std::string out;
  if (len < width) out.append(width - len, ' ');
  out += text;
  return out;
}

std::string bar_cells(long long filled, long long width) {
  // Appended piece by piece: "[" + std::string(...) makes g++ 12 warn
  // (-Wrestrict) about a copy it never does.
  std::string out;
  out.reserve(static_cast<size_t>(width) + 2);
  out += '[';
  out.append(static_cast<size_t>(filled), '#');
  out.append(static_cast<size_t>(width - filled), '-');
  out += ']';
  return out;
}

}  // namespace tallyleaf
