#pragma once
// Directory listings of FTP servers (LIST in the Unix and DOS styles, MLSD of RFC 3659) as entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace postlift::net {

enum class FtpEntryKind { File, Directory, Link, Other };

// One entry of a listing; size is 0 where the server gives none (directories, devices). modified is local time
// (LIST shows the server's clock as it is; MLSD's UTC is converted), to the minute for LIST; 0 when unknown.
struct FtpEntry {
    std::string name;
    FtpEntryKind kind = FtpEntryKind::Other;
    std::uint64_t size = 0;
    TDateTime modified = 0;
};

// The usable entries of one listing, and how many lines were dropped: an unsafe name or an unreadable line.
struct FtpListing {
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
};

enum class FtpListFormat { List, Mlsd };

// A name a server listed that may be joined to a local folder or sent back as a bare name: not empty, and no
// "/", "\", "..", NUL or other control characters.
[[nodiscard]] bool IsBareFtpName(std::string_view name);
// A directory's name a server listed, to be browsed into (never joined to a local folder): as IsBareFtpName, but
// ".." may occur inside it ("2010..2012"); "." and ".." themselves are no such name.
[[nodiscard]] bool IsBareFtpDirectoryName(std::string_view name);

// One LIST line, Unix ("ls -l": 8 fields, then the name, "name -> target" for links) or DOS ("MM-DD-YY HH:MMAM
// <DIR>|size name"). The name is taken as is; false when the line is neither.
[[nodiscard]] bool ParseFtpListLine(std::string_view line, FtpEntry& entry);

// One MLSD line: "fact=value;...; name". The types cdir and pdir come back as directories named "." and "..".
[[nodiscard]] bool ParseFtpMlsdLine(std::string_view line, FtpEntry& entry);

// A whole listing body, lines ending in LF or CRLF. "." and ".." are left out, "total N" lines skipped, and
// entries whose names are not bare names are dropped and counted.
[[nodiscard]] FtpListing ParseFtpListing(std::string_view body, FtpListFormat format);

}  // namespace postlift::net
