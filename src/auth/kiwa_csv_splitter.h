#pragma once
// Reads the flat JSON objects of Google's OAuth answers without a JSON parser. Any thread.

#include <cstdint>
#include <string>
#include <vector>

// Cuts a text into top-level "key:value" entries at commas and looks values up by key. Nested objects and arrays
// stay whole as one value's text; escapes in strings are not interpreted, so values come back exactly as written
// between their quotes. Malformed text never throws: it gives fewer, longer or odd entries. The behaviour on odd
// input is relied on and kept as it is (see the splitter's tests).
class TKiwaCsvSplitter {
public:
    // defaultKeyName: the key of each element of a top-level array; its first "%d" becomes the element's number,
    // counted from 1.
    TKiwaCsvSplitter(const std::string& dataSource, const std::string& defaultKeyName);

    [[nodiscard]] std::int32_t Count() const noexcept { return static_cast<std::int32_t>(FDataList.size()); }

    // The index operations throw std::out_of_range for an index outside 0..Count()-1 (a caller's mistake).
    [[nodiscard]] std::string DataFromIndex(std::int32_t index) const;
    // The characters before the entry's first ":" (empty when it has none).
    [[nodiscard]] std::string KeyFromIndex(std::int32_t index, bool trimQuote) const;
    // The characters after the first ":" (the whole entry when it has none); an entry beginning with "[" gives
    // itself without its first and last characters.
    [[nodiscard]] std::string ValueFromIndex(std::int32_t index, bool trimQuote) const;
    // Whether the untrimmed value begins with "{" or "[": one written after ": " does not count.
    [[nodiscard]] bool ExistsSubData(std::int32_t index) const;

    // The quote-trimmed value of the first entry whose quote-trimmed key equals key exactly, else defValue.
    [[nodiscard]] std::string GetData(const std::string& key, const std::string& defValue) const;

private:
    [[nodiscard]] const std::string& Entry(std::int32_t index) const;

    std::string FDefaultKeyName;
    std::vector<std::string> FDataList;  // raw "key:value" entries in source order, duplicates kept
};
