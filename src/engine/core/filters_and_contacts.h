#pragma once
// What the contact stage reads: the user's filters and, when they or the settings need them, the Google contacts.

#include <memory>
#include <vector>

#include "engine/core/eml_filter_item.h"
#include "engine/core/google_contact_item.h"

using TEmlFilterList = std::vector<std::unique_ptr<TEmlFilterItem>>;

namespace postlift::engine {

struct FiltersAndContacts {
    TEmlFilterList filters;
    TGoogleContactList contacts;
    TGoogleContactGroupList groups;
};

}  // namespace postlift::engine
