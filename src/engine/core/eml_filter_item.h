#pragma once
// One labelling rule and its one-line text form in the filter file.

#include <cstdint>
#include <string>
#include <vector>

class TEmlFilterItem {
public:
    // An empty, disabled rule, for the filter dialog to fill.
    TEmlFilterItem() = default;
    // A rule read from one line of the filter file; absent or unreadable pairs take their defaults.
    explicit TEmlFilterItem(const std::string& dataStr);
    virtual ~TEmlFilterItem() = default;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string value) { FCaption = std::move(value); }
    const std::string& MatchStr() const { return FMatchStr; }
    void SetMatchStr(std::string value) { FMatchStr = std::move(value); }
    const std::string& Imap4Label() const { return FImap4Label; }
    void SetImap4Label(std::string value) { FImap4Label = std::move(value); }
    bool ConvertGroup() const { return FConvertGroup; }
    void SetConvertGroup(bool value) { FConvertGroup = value; }
    // 0 equal to, 1 contains, 2 does not contain.
    int32_t MatchType() const { return FMatchType; }
    void SetMatchType(int32_t value) { FMatchType = value; }
    // 0 every message, 1 received only, 2 sent only.
    int32_t MailType() const { return FMailType; }
    void SetMailType(int32_t value) { FMailType = value; }

    const std::vector<std::string>& TargetList() const { return FTargetList; }
    // The target names joined at ","; a name holding "," or a double quote is quoted, inner quotes doubled.
    std::string Target() const;
    void SetTarget(const std::string& value);

    std::string MailTypeStr() const;
    // The rule as one line of the filter file.
    std::string DataString() const;

private:
    bool FEnabled = false;
    std::string FCaption;
    std::string FMatchStr;
    std::string FImap4Label;
    bool FConvertGroup = false;
    int32_t FMatchType = 0;
    int32_t FMailType = 0;
    std::vector<std::string> FTargetList;
};
