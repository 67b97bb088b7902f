// The data of one untagged LIST reply, literals joined in, as the IMAP client hands it to the LIST parser.

#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "net/imap_list.h"

namespace postlift::fuzz {

int FuzzImapList(const std::uint8_t* data, std::size_t size) {
    net::ListEntry entry;
    (void)net::ParseListReply(AsText(data, size), entry);
    return 0;
}

}  // namespace postlift::fuzz
