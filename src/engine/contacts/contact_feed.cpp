#include "engine/contacts/contact_feed.h"

#include <algorithm>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "common/text_utils.h"

namespace postlift::engine {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000 in UTF-8

// Collects a node's text as a DOM reader gives it: every text and CDATA node below it, in document order.
// pugixml walks without recursion, so a deeply nested body cannot exhaust the stack.
class TextCollector final : public pugi::xml_tree_walker {
public:
    bool for_each(pugi::xml_node& node) override {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) m_text += node.value();
        return true;
    }

    std::string m_text;
};

// xml_node is a handle; traverse() is not const.
std::string TextOf(pugi::xml_node element) {
    TextCollector collector;
    element.traverse(collector);
    return std::move(collector.m_text);
}

bool IsXmlSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// pugixml accepts several top-level elements and drops text beside them; a feed is one "feed" element with
// nothing but white space, comments and processing instructions around it. Any other well-formed page (a portal's
// login page, say) would otherwise pass for a feed without contacts. Fragment mode keeps that text to check.
// A DOCTYPE is skipped and only the predefined entities are expanded, so a body cannot make itself bigger.
bool LoadFeed(std::string_view body, pugi::xml_document& document) {
    // White-space-only text is kept: a title of spaces is a value.
    constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment;
    if (!document.load_buffer(body.data(), body.size(), kOptions, pugi::encoding_utf8)) return false;
    int elements = 0;
    for (const auto& node : document.children()) {
        if (node.type() == pugi::node_element) ++elements;
        if (node.type() == pugi::node_cdata || (node.type() == pugi::node_pcdata && !IsXmlSpace(node.value()))) {
            return false;
        }
    }
    return elements == 1 && SameTextAscii(document.document_element().name(), "feed");
}

// Names are compared with their prefixes ("gd:email"), ignoring the case of ASCII letters, not by namespace:
// the feeds always use the prefixes "gd" and "gContact".
template <typename Visit>
void ForEachChildNamed(const pugi::xml_node& parent, std::string_view name, Visit visit) {
    for (const auto& child : parent.children()) {
        if (child.type() == pugi::node_element && SameTextAscii(child.name(), name)) visit(child);
    }
}

}  // namespace

std::string CleanContactTitle(const std::string& title) {
    return Trim(ReplaceString(title, kIdeographicSpace, " ", true, true));
}

void AddContactAddress(const std::string& address, const std::string& title, const std::string& groupsTab,
                       TGoogleContactList& contacts) {
    const std::string trimmed = Trim(address);
    contacts.push_back(std::make_unique<TGoogleContactItem>(trimmed, title, groupsTab));
    // A carrier address with a quoted local part is looked up in both spellings (SetContactTitleToList).
    if (trimmed.starts_with('"')) {
        contacts.push_back(
            std::make_unique<TGoogleContactItem>(ReplaceString(trimmed, "\"", "", true, true), title, groupsTab));
    }
}

std::string GroupNameOfId(const TGoogleContactGroupList& groups, std::string_view id) {
    const auto group =
        std::find_if(groups.rbegin(), groups.rend(), [&](const auto& item) { return item->GroupId() == id; });
    return group != groups.rend() ? (*group)->GroupName() : std::string();
}

bool ParseGroupFeed(std::string_view body, TGoogleContactGroupList& groups) {
    pugi::xml_document document;
    if (!LoadFeed(body, document)) return false;
    ForEachChildNamed(document.document_element(), "entry", [&](const pugi::xml_node& entry) {
        const auto id = entry.child("id");
        const auto title = entry.child("title");
        if (!id || !title) return;
        std::string name = TextOf(title);
        if (!name.empty()) groups.push_back(std::make_unique<TGoogleContactGroupItem>(std::move(name), TextOf(id)));
    });
    return true;
}

bool ParseContactFeed(std::string_view body, const TGoogleContactGroupList& groups, TGoogleContactList& contacts) {
    pugi::xml_document document;
    if (!LoadFeed(body, document)) return false;
    ForEachChildNamed(document.document_element(), "entry", [&](const pugi::xml_node& entry) {
        const auto titleElement = entry.child("title");
        if (!titleElement) return;
        const std::string title = CleanContactTitle(TextOf(titleElement));
        if (title.empty()) return;

        // Tab-framed, so that the filters can look for tab + name + tab.
        std::string groupsTab = "\t";
        ForEachChildNamed(entry, "gContact:groupMembershipInfo", [&](const pugi::xml_node& membership) {
            groupsTab += GroupNameOfId(groups, membership.attribute("href").value());
            groupsTab += '\t';
        });
        ForEachChildNamed(entry, "gd:email", [&](const pugi::xml_node& email) {
            AddContactAddress(email.attribute("address").value(), title, groupsTab, contacts);
        });
    });
    return true;
}

}  // namespace postlift::engine
