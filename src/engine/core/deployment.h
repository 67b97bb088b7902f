#pragma once
// Values of the deployment: the IMAP server and mail domains the settings default to. Kept in one place.

namespace postlift::engine {

inline constexpr char kGmailImapHost[] = "imap.gmail.com";
// Default of the IMAP account: an address with an empty local part in the Gmail domain.
inline constexpr char kGmailMailDomain[] = "@gmail.com";
// The feature-phone carrier's mail domain: the default iMode address, and the domain whose addresses the
// message reader may split apart (the local part landing in the display name).
inline constexpr char kCarrierMailDomain[] = "@docomo.ne.jp";

}  // namespace postlift::engine
