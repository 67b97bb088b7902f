/*
 * Builds display text for counts, byte sizes and dates. Counts and the larger sizes share one
 * digit-grouping routine, which asks the global locale for its separator at each call. Sizes try
 * the units from the largest down and stop at the first that applies. Dates pick one of three
 * patterns by comparison with a base date and hand it to FormatDateTime.
 */
#include "common/format.h"

#include <cmath>
#include <locale>

#include "common/date_time_text.h"

namespace {

char ThousandsSeparator() {
    const auto& punct = std::use_facet<std::numpunct<char>>(std::locale());
    const char separator = punct.thousands_sep();
    // A byte above ASCII would be one piece of a multi-byte character and break the UTF-8 text.
    if (punct.grouping().empty() || static_cast<unsigned char>(separator) >= 0x80) return ',';
    return separator;
}

std::string Grouped(std::int64_t value) {
    // Unsigned magnitude, so the most negative value has one too.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const char separator = ThousandsSeparator();
    std::string reversed;
    // Digits come out last first, and the first pass always runs so that zero gives "0". For 1234
    // the text grows to "432,1" before it is turned round.
    for (int digits = 0; digits == 0 || magnitude > 0; ++digits) {
        if (digits > 0 && digits % 3 == 0) reversed += separator;
        reversed += static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (value < 0) reversed += '-';
    return {reversed.rbegin(), reversed.rend()};
}

// size / unit, plus 1 when size % roundUnit leaves a remainder.
std::int64_t CountUp(std::int64_t size, std::int64_t unit, std::int64_t roundUnit) {
    // The remainder is taken against roundUnit, not unit: 1,024,000,001 bytes as GB gives 1 + 1 =
    // 2, while 1,025,024,000, a whole number of MB, stays 1.
    return size / unit + (size % roundUnit > 0 ? 1 : 0);
}

}  // namespace

std::string FormatCount(std::int64_t value) { return Grouped(value); }

std::string FormatSize(bool useMB, bool useGB, bool noSpace, std::int64_t size) {
    constexpr std::int64_t kKB = 1'024;
    constexpr std::int64_t kMB = 1'024'000;
    constexpr std::int64_t kGB = 1'024'000'000;
    const std::string space = noSpace ? "" : " ";
    if (useGB && size > kGB) return Grouped(CountUp(size, kGB, kMB)) + space + "GB";
    if (useMB && size > kMB) return Grouped(CountUp(size, kMB, kKB)) + space + "MB";
    // The limits are strict: 1,024 bytes show as "1024 B" and 1,025 as "2 KB".
    if (size > kKB) return Grouped(CountUp(size, kKB, kKB)) + space + "KB";
    if (size >= 0) return std::to_string(size) + space + "B";
    return {};
}

std::string FormatShortDateTime(bool blankZero, std::string_view fmtToday, std::string_view fmtThisYear, TDateTime date,
                                TDateTime base, std::string_view fmtOther) {
    if (blankZero && date <= 0) return {};
    if (base <= 0) base = NowLocal();
    std::string_view pattern = fmtOther;
    // Truncating, not rounding down, keeps -1.25 and -1.75 on the same day, because the time
    // counts away from zero there.
    if (std::trunc(date) == std::trunc(base)) {
        pattern = fmtToday;
    } else {
        int dateYear = 0, baseYear = 0, unused = 0;
        DecodeDateTime(date, dateYear, unused, unused, unused, unused, unused, unused);
        DecodeDateTime(base, baseYear, unused, unused, unused, unused, unused, unused);
        if (dateYear == baseYear) pattern = fmtThisYear;
    }
    return postlift::common::FormatDateTime(pattern, date);
}
