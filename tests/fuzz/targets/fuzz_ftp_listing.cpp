// A directory listing body as an FTP server sends it, read in both formats: whatever the server lists, the
// entries handed on are bare names that are safe to join to a local folder.

#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "net/ftp_listing.h"

namespace postlift::fuzz {

int FuzzFtpListing(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = AsText(data, size);
    for (const auto format : {net::FtpListFormat::List, net::FtpListFormat::Mlsd}) {
        const net::FtpListing listing = net::ParseFtpListing(body, format);
        for (const auto& entry : listing.entries) {
            FUZZ_CHECK(entry.kind == net::FtpEntryKind::Directory ? net::IsBareFtpDirectoryName(entry.name)
                                                                  : net::IsBareFtpName(entry.name));
            FUZZ_CHECK(entry.name != "." && entry.name != "..");
        }
    }
    return 0;
}

}  // namespace postlift::fuzz
