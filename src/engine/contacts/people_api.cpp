/*
 * Turns one page of a People API answer, groups or connections, into list items and gives back the
 * token of the next page. Both parsers read the shared members first, collect items in a page list
 * of their own and append them to the caller's list only once the whole page is read. JSON of an
 * unexpected type throws inside and comes out as false, so a failed page adds nothing.
 */
#include "engine/contacts/people_api.h"

#include <nlohmann/json.hpp>

#include "engine/contacts/contact_feed.h"

namespace postlift::engine {
namespace {

using Json = nlohmann::json;

// The members every answer of a list call shares: the list (absent when empty) and nextPageToken.
bool ReadPage(std::string_view body, const char* listName, Json& list, std::string& nextPageToken) {
    // The false argument turns parse exceptions off; broken JSON comes back as a discarded value,
    // tested next.
    Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return false;
    list = answer.value(listName, Json::array());
    // A missing token becomes empty, which tells the caller this was the last page.
    nextPageToken = answer.value("nextPageToken", std::string());
    return list.is_array();
}

// A string member, or empty when it is missing; a member of another type is a malformed answer (throws).
std::string StringOf(const Json& object, const char* name) {
    return object.is_object() ? object.value(name, std::string()) : std::string();
}

}  // namespace

bool ParsePeopleGroups(std::string_view body, TGoogleContactGroupList& groups, std::string& nextPageToken) {
    TGoogleContactGroupList page;
    try {
        Json list;
        if (!ReadPage(body, "contactGroups", list, nextPageToken)) return false;
        for (const Json& group : list) {
            std::string id = StringOf(group, "resourceName");
            std::string name = StringOf(group, "formattedName");
            // The plain name is a fallback; a group still lacking a name or an id is skipped.
            if (name.empty()) name = StringOf(group, "name");
            if (!id.empty() && !name.empty()) {
                page.push_back(std::make_unique<TGoogleContactGroupItem>(std::move(name), std::move(id)));
            }
        }
    } catch (const Json::exception&) {
        return false;
    }
    for (auto& group : page) groups.push_back(std::move(group));
    return true;
}

bool ParsePeopleConnections(std::string_view body, const TGoogleContactGroupList& groups, TGoogleContactList& contacts,
                            std::string& nextPageToken) {
    TGoogleContactList page;
    try {
        Json list;
        if (!ReadPage(body, "connections", list, nextPageToken)) return false;
        for (const Json& person : list) {
            // A person who is not an object gets no names, so no title, and is skipped below. That
            // matters because value() throws on anything but an object, and the later calls on
            // person rely on it.
            const Json names = person.is_object() ? person.value("names", Json::array()) : Json::array();
            const std::string title =
                CleanContactTitle(names.empty() ? std::string() : StringOf(names.at(0), "displayName"));
            if (title.empty()) continue;
            // Tab-framed, so that the filters can look for tab + name + tab.
            std::string groupsTab = "\t";
            for (const Json& membership : person.value("memberships", Json::array())) {
                const Json group = membership.is_object() ? membership.value("contactGroupMembership", Json::object())
                                                          : Json::object();
                // An id not found in groups adds an empty name: "Friends" followed by an unknown
                // group gives tab, "Friends", tab, tab.
                groupsTab += GroupNameOfId(groups, StringOf(group, "contactGroupResourceName")) + "\t";
            }
            for (const Json& address : person.value("emailAddresses", Json::array())) {
                const std::string value = StringOf(address, "value");
                // Can add two items, as a quoted local part is stored in both spellings.
                if (!value.empty()) AddContactAddress(value, title, groupsTab, page);
            }
        }
    } catch (const Json::exception&) {
        return false;
    }
    for (auto& contact : page) contacts.push_back(std::move(contact));
    return true;
}

}  // namespace postlift::engine
