#pragma once
// One address of a Google contact, and one contact group, as fetched from the contacts feeds.

#include <memory>
#include <string>
#include <vector>

class TGoogleContactItem {
public:
    // groupsTab: a tab, then each group name followed by a tab.
    TGoogleContactItem(std::string email, std::string title, std::string groupsTab)
        : FEmail(std::move(email)), FTitle(std::move(title)), FGroupsTab(std::move(groupsTab)) {}
    virtual ~TGoogleContactItem() = default;

    const std::string& Email() const { return FEmail; }
    const std::string& Title() const { return FTitle; }
    const std::string& GroupsTab() const { return FGroupsTab; }

private:
    std::string FEmail;
    std::string FTitle;
    std::string FGroupsTab;
};

class TGoogleContactGroupItem {
public:
    TGoogleContactGroupItem(std::string groupName, std::string groupId)
        : FGroupName(std::move(groupName)), FGroupId(std::move(groupId)) {}
    virtual ~TGoogleContactGroupItem() = default;

    const std::string& GroupName() const { return FGroupName; }
    const std::string& GroupId() const { return FGroupId; }

private:
    std::string FGroupName;
    std::string FGroupId;
};

using TGoogleContactList = std::vector<std::unique_ptr<TGoogleContactItem>>;
using TGoogleContactGroupList = std::vector<std::unique_ptr<TGoogleContactGroupItem>>;
