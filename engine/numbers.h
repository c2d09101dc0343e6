// Numbers as writers read them: comma thousands separators, and exact
// rounding of fractions with halves going to the even neighbour.
#ifndef TALLYLEAF_ENGINE_NUMBERS_H_
#define TALLYLEAF_ENGINE_NUMBERS_H_

#include <string>
#include <string_view>

namespace tallyleaf {

// 12345 -> "12,345"; -1234 -> "-1,234".
std::string with_commas(long long n);

// num / den rounded to the nearest whole number, an exact half to even.
// REQUIRES: den != 0.
long long round_half_even(long long num, long long den);

// A whole number wide enough for the product of two 64-bit figures.
__extension__ typedef __int128 WideInt;

// num / den rounded to the nearest whole number, an exact half to even, held
// within the range of a 64-bit figure. REQUIRES: den != 0.
long long round_half_even_wide(WideInt num, WideInt den);

// num / den rounded down (towards negative infinity). REQUIRES: den != 0.
long long floor_div(long long num, long long den);
// num / den rounded up (towards positive infinity). REQUIRES: den != 0.
long long ceil_div(long long num, long long den);

// num / den with `decimals` decimals, an exact half to even, without
// separators: fixed_half_even(1, 20, 1) == "0.0", fixed_half_even(3, 20, 1) == "0.2".
// REQUIRES: den != 0, 0 <= decimals <= 6.
std::string fixed_half_even(long long num, long long den, int decimals);

// A double rounded to the nearest whole number, halves to even.
long long round_half_even(double value);

// A progress bar: "[", `filled` "#", "-" up to `width` cells, "]".
// REQUIRES: 0 <= filled <= width.
std::string bar_cells(long long filled, long long width);

// Pads `text` with spaces to `width` characters (code points), on the right
// (left-aligned) or on the left (right-aligned). Wider text stays whole.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_NUMBERS_H_
