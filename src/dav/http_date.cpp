/*
 * Converts HTTP date text and signed decimal text into 64-bit integers. A date first goes through
 * fixedForm, which checks the 29-character GMT layout at fixed offsets. Any other date is read
 * left to right by a Reader that consumes a string_view step by step; a step that does not match
 * returns nothing and consumes nothing. Both paths produce DateFields. secondsOf alone checks the
 * day and time ranges, then counts days with daysFromCivil and subtracts the zone offset.
 */
#include "dav/http_date.h"

#include <array>
#include <charconv>

namespace lokka {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // January and February count with the previous year. Traced for 1970-01-01: year becomes 1969,
  // era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and the result is 0.
  year -= month <= 2;
  // Subtracting 399 before dividing makes negative years round down to the earlier era instead of
  // toward zero.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Consumes `expected` only on an exact prefix match; on failure the text is untouched, so
  // callers can try alternatives in turn.
  bool literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) {
      return false;
    }
    text_.remove_prefix(expected.size());
    return true;
  }
  // Index of the matching three-letter name, case-insensitive.
  template <size_t N>
  std::optional<unsigned> name(const std::array<const char*, N>& names) {
    if (text_.size() < 3) {
      return std::nullopt;
    }
    // Folded once here rather than by a library call per candidate: listings
    // hold a date for every entry.
    const char head[3] = {asciiLower(text_[0]), asciiLower(text_[1]), asciiLower(text_[2])};
    for (unsigned i = 0; i < N; ++i) {
      if (head[0] == asciiLower(names[i][0]) && head[1] == asciiLower(names[i][1]) &&
          head[2] == asciiLower(names[i][2])) {
        text_.remove_prefix(3);
        return i;
      }
    }
    return std::nullopt;
  }
  // Reads at most maxCount digits and fails without consuming when fewer than minCount are found;
  // "123" read with (2, 2) gives 12 and leaves "3".
  std::optional<unsigned> digits(size_t minCount, size_t maxCount) {
    size_t count = 0;
    unsigned value = 0;
    while (count < maxCount && count < text_.size() && text_[count] >= '0' && text_[count] <= '9') {
      value = value * 10 + static_cast<unsigned>(text_[count] - '0');
      ++count;
    }
    if (count < minCount) {
      return std::nullopt;
    }
    text_.remove_prefix(count);
    return value;
  }
  bool done() const { return text_.empty(); }
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

constexpr std::array<const char*, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The zone after the time: GMT, UTC, UT, optionally followed by +hh:mm, +hhmm or +hh.
std::optional<int64_t> zoneOffset(Reader& in) {
  // UTC is tried before UT: in the other order "UTC" would match UT and leave a "C" that the sign
  // check then refuses.
  if (!in.literal("GMT") && !in.literal("UTC") && !in.literal("UT")) {
    return std::nullopt;
  }
  if (in.done()) {
    return 0;
  }
  int sign = in.literal("+") ? 1 : in.literal("-") ? -1 : 0;
  if (sign == 0) {
    return std::nullopt;
  }
  auto hours = in.digits(1, 2);
  if (!hours || *hours > 23) {
    return std::nullopt;
  }
  unsigned minutes = 0;
  if (!in.done()) {
    // The colon is optional, so "+03:00" and "+0300" both give 10800 seconds; "+03" alone is
    // already done above and keeps minutes at 0.
    in.literal(":");
    auto parsed = in.digits(2, 2);
    if (!parsed || *parsed > 59) {
      return std::nullopt;
    }
    minutes = *parsed;
  }
  if (!in.done()) {
    return std::nullopt;
  }
  // The offset is seconds east, so "-05:00" gives -18000.
  return sign * static_cast<int64_t>(*hours * 3600 + minutes * 60);
}

// The fields of a date as written, before any check of their ranges.
struct DateFields {
  unsigned day = 0;
  unsigned month = 0;  // 0 for January
  unsigned year = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  int64_t offset = 0;  // of the zone, in seconds east
};

std::optional<int64_t> secondsOf(const DateFields& date) {
  static constexpr std::array<unsigned, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // date.month comes from a name index, so it is always 0 to 11 here. Because February gains a day
  // only in leap years, 29 Feb 1900 fails and 29 Feb 2000 passes.
  unsigned monthDays = kMonthDays[date.month] + (date.month == 1 && isLeap(date.year) ? 1 : 0);
  // A second of 60 is accepted; it then counts as the first second of the next minute.
  if (date.day < 1 || date.day > monthDays || date.hour > 23 || date.minute > 59 || date.second > 60) {
    return std::nullopt;
  }
  int64_t days = daysFromCivil(date.year, date.month + 1, date.day);
  // For "Sun, 06 Nov 1994 08:49:37 GMT": 9075 days give 784080000, plus 28800, 2940 and 37, which
  // is 784111777. An offset east is subtracted to reach GMT.
  return days * 86400 + int64_t{date.hour} * 3600 + int64_t{date.minute} * 60 + date.second - date.offset;
}

// The form servers nearly always send, "Sun, 06 Nov 1994 08:49:37 GMT", read
// at its fixed places: a listing holds a date for every entry. Nothing for
// any other text, which the general reading then takes.
std::optional<DateFields> fixedForm(std::string_view text) {
  // The tail check also forces the zone to be exactly GMT, so UTC or an offset goes to the general
  // reading.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  // Each field gets its own Reader over its slice, so digits(size, size) requires every character
  // of that slice to be a digit.
  auto part = [&](size_t at, size_t size) { return Reader(text.substr(at, size)); };
  auto number = [&](size_t at, size_t size) { return part(at, size).digits(size, size); };
  // The weekday must be a known name, but it is never compared with the date.
  auto weekday = part(0, 3).name(kDays);
  auto month = part(8, 3).name(kMonths);
  auto day = number(5, 2);
  auto year = number(12, 4);
  auto hour = number(17, 2);
  auto minute = number(20, 2);
  auto second = number(23, 2);
  if (!weekday || !month || !day || !year || !hour || !minute || !second) {
    return std::nullopt;
  }
  return DateFields{*day, *month, *year, *hour, *minute, *second, 0};
}

}  // namespace

std::optional<int64_t> parseHttpDate(std::string_view text) {
  // Text that fixedForm refuses falls through; a fixed-form date with impossible fields gives
  // nothing right away.
  if (auto fixed = fixedForm(text)) {
    return secondsOf(*fixed);
  }
  Reader in(text);
  if (!in.name(kDays) || !in.literal(", ")) {
    return std::nullopt;
  }
  // The day may have one or two digits, so "Sun, 6 Nov 1994 08:49:37 GMT" is accepted only by this
  // path.
  auto day = in.digits(1, 2);
  if (!day || !in.literal(" ")) {
    return std::nullopt;
  }
  auto month = in.name(kMonths);
  if (!month || !in.literal(" ")) {
    return std::nullopt;
  }
  auto year = in.digits(4, 4);
  if (!year || !in.literal(" ")) {
    return std::nullopt;
  }
  auto hour = in.digits(2, 2);
  if (!hour || !in.literal(":")) {
    return std::nullopt;
  }
  auto minute = in.digits(2, 2);
  if (!minute || !in.literal(":")) {
    return std::nullopt;
  }
  auto second = in.digits(2, 2);
  if (!second || !in.literal(" ")) {
    return std::nullopt;
  }
  // zoneOffset must consume the whole rest, so any trailing character fails.
  auto offset = zoneOffset(in);
  if (!offset) {
    return std::nullopt;
  }
  return secondsOf(DateFields{*day, *month, *year, *hour, *minute, *second, *offset});
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A digit must follow the optional sign, so "", "+-1" and " 1" all give nothing.
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;
  }
  // Parse the magnitude as unsigned so that INT64_MIN stays readable.
  uint64_t magnitude = 0;
  // from_chars reports values above the uint64_t range as an error, and an end short of the text
  // means a non-digit followed.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (negative) {
    // A negative magnitude may reach 2^63: "-9223372036854775808" passes, and 0 - magnitude wraps
    // to the bit pattern that converts to INT64_MIN.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) {
      return std::nullopt;
    }
    return static_cast<int64_t>(0 - magnitude);
  }
  // The positive limit is one smaller, so "9223372036854775808" gives nothing.
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(magnitude);
}

}  // namespace lokka
