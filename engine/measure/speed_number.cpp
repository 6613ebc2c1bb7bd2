// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/speed_number.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace korvane {

namespace {

bool IsClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// Decimal order of magnitude of the first significant digit, to tell an overflow from an
// underflow when std::from_chars reports the value out of range. Saturates far beyond the range
// of double, so absurd exponents cannot overflow it.
int64_t OrderOfMagnitude(std::string_view intDigits, std::string_view fracDigits,
                         int64_t exponent) {
  constexpr int64_t kFar = int64_t{1} << 40;
  for (std::size_t k = 0; k < intDigits.size(); ++k) {
    if (intDigits[k] != '0') {
      const auto rest = static_cast<int64_t>(intDigits.size() - k - 1);
      return (rest > kFar ? kFar : rest) + exponent;
    }
  }
  for (std::size_t k = 0; k < fracDigits.size(); ++k) {
    if (fracDigits[k] != '0') {
      const auto lead = static_cast<int64_t>(k + 1);
      return exponent - (lead > kFar ? kFar : lead);
    }
  }
  return 0;
}

struct ExponentText {
  bool negative = false;
  std::string_view digits;  // empty: no exponent
};

// An 'e' at `i` counts only when digits follow it (after an optional sign): "1e" and "1e+" are 1.
ExponentText ReadExponent(std::string_view text, std::size_t i) {
  ExponentText e;
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return e;
  std::size_t j = i + 1;
  bool sign = false;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
    sign = text[j] == '-';
    ++j;
  }
  const std::size_t end = SkipDigits(text, j);
  if (end > j) {
    e.negative = sign;
    e.digits = text.substr(j, end - j);
  }
  return e;
}

// The accepted text, written out plainly for std::from_chars, which is locale-independent but
// takes no '+' and, in its general form, would take words like "inf" that we have ruled out.
// *exponent gets the exponent's value, capped far beyond any double's.
std::string PlainNumber(bool negative, std::string_view intDigits, std::string_view fracDigits,
                        const ExponentText& e, int64_t* exponent) {
  std::string plain;
  plain.reserve(intDigits.size() + fracDigits.size() + e.digits.size() + 5);
  if (negative) plain += '-';
  if (intDigits.empty()) {
    plain += '0';
  } else {
    plain += intDigits;
  }
  if (!fracDigits.empty()) {
    plain += '.';
    plain += fracDigits;
  }
  *exponent = 0;
  if (!e.digits.empty()) {
    plain += 'e';
    if (e.negative) plain += '-';
    plain += e.digits;
    constexpr int64_t kCap = int64_t{1} << 40;
    for (char c : e.digits) {
      *exponent = *exponent * 10 + (c - '0');
      if (*exponent > kCap) {
        *exponent = kCap;
        break;
      }
    }
    if (e.negative) *exponent = -*exponent;
  }
  return plain;
}

}  // namespace

double ParseSpeedNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsClassicSpace(text[i])) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  const std::size_t intBegin = i;
  i = SkipDigits(text, i);
  const std::string_view intDigits = text.substr(intBegin, i - intBegin);

  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fracBegin = i + 1;
    i = SkipDigits(text, fracBegin);
    fracDigits = text.substr(fracBegin, i - fracBegin);
  }
  if (intDigits.empty() && fracDigits.empty()) return 0.0;  // "", "-", ".", "+.", "e5", "x"

  int64_t exponent = 0;
  const std::string plain =
      PlainNumber(negative, intDigits, fracDigits, ReadExponent(text, i), &exponent);

  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Past the largest double: clamp rather than give infinity, so the threshold stays a finite
    // figure every comparison and every print can handle. Below the smallest: zero.
    const bool overflow = OrderOfMagnitude(intDigits, fracDigits, exponent) > 0;
    value = overflow ? std::numeric_limits<double>::max() : 0.0;
    return negative ? -value : value;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

}  // namespace korvane
