/*
 * Turns a labelling rule into one line of text and back. Target names are first joined at commas
 * with quoting, then that text becomes one of the named pairs, which are escaped and joined into
 * the line; the constructor undoes these layers in reverse. The pair names in the constructor and
 * DataString must stay the same, or a saved value reads back as its default.
 */
#include "engine/core/eml_filter_item.h"

#include "common/escaping.h"
#include "common/string_list_def.h"

namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

// A name such as a,"b" becomes "a,""b""", which SplitTargetNames reads back as one name.
std::string QuoteTargetName(const std::string& name) {
    if (name.find_first_of(",\"") == std::string::npos) return name;
    std::string quoted(1, kQuote);
    for (const char c : name) {
        quoted += c;
        if (c == kQuote) quoted += kQuote;
    }
    quoted += kQuote;
    return quoted;
}

// Splits at "," only; a piece that starts with a double quote runs to its closing quote ("" stands for one).
std::vector<std::string> SplitTargetNames(const std::string& text) {
    std::vector<std::string> names;
    // Without this, the loop below would turn an empty text into a list of one empty name.
    if (text.empty()) return names;
    std::size_t pos = 0;
    while (true) {
        std::string name;
        if (pos < text.size() && text[pos] == kQuote) {
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == kQuote) {
                    // A doubled quote must be tested before a closing one, or the name would end
                    // at its first inner quote.
                    if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
                        name += kQuote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                name += text[pos++];
            }
        }
        // Text between the closing quote and the next comma still belongs to the name: "a"b,c
        // gives ab and c. An unclosed quote has taken everything to the end, commas included, so
        // nothing is left to add.
        const std::size_t end = text.find(kDelimiter, pos);
        name += text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        names.push_back(std::move(name));
        if (end == std::string::npos) break;
        // After a trailing comma pos equals the text's size, and the next round adds an empty last
        // name.
        pos = end + 1;
    }
    return names;
}

}  // namespace

TEmlFilterItem::TEmlFilterItem(const std::string& dataStr) {
    std::vector<std::string> pairs;
    SplitEscaped(dataStr, pairs);
    TStringListDef list;
    for (auto& pair : pairs) list.Add(std::move(pair));

    // These defaults differ from an item built without a line: a missing Enabled pair reads as
    // true and a missing matchtype as 1, not false and 0.
    FEnabled = list.ReadBool("Enabled", true);
    FCaption = list.ReadString("Caption", "");
    SetTarget(list.ReadString("Target", ""));
    // MatchStr has an escaping of its own inside that of the pairs, matched by EscapeText in
    // DataString.
    FMatchStr = UnescapeText(list.ReadString("MatchStr", ""));
    FImap4Label = list.ReadString("Imap4Label", "");
    FConvertGroup = list.ReadBool("ConvGroup", false);
    FMatchType = list.ReadInteger("matchtype", 1);
    FMailType = list.ReadInteger("mailtype", 0);
}

std::string TEmlFilterItem::Target() const {
    std::string joined;
    for (std::size_t i = 0; i < FTargetList.size(); ++i) {
        if (i > 0) joined += kDelimiter;
        joined += QuoteTargetName(FTargetList[i]);
    }
    return joined;
}

void TEmlFilterItem::SetTarget(const std::string& value) { FTargetList = SplitTargetNames(value); }

std::string TEmlFilterItem::MailTypeStr() const {
    switch (FMailType) {
        case 1:
            return "受信";
        case 2:
            return "送信";
        default:
            return "全て";
    }
}

std::string TEmlFilterItem::DataString() const {
    // Writing an empty value leaves the pair out, so absent pairs read back as their defaults.
    TStringListDef list;
    list.WriteBool("Enabled", FEnabled);
    list.WriteString("Caption", FCaption);
    list.WriteString("Target", Target());
    list.WriteString("MatchStr", EscapeText(FMatchStr));
    list.WriteString("Imap4Label", FImap4Label);
    list.WriteBool("ConvGroup", FConvertGroup);
    list.WriteInteger("matchtype", FMatchType);
    list.WriteInteger("mailtype", FMailType);
    return JoinEscaped(list.Lines());
}
