#include "engine/core/ftp_login.h"

#include <cstdint>

namespace postlift::engine {

net::FtpLogin FtpLoginFor(const THostData& host, bool passive) {
    net::FtpLogin login;
    login.host = host.Host;
    // Port 0 is refused by the client; an out-of-range setting must not wrap round to another port.
    login.port = host.Port > 0 && host.Port <= 65535 ? static_cast<std::uint16_t>(host.Port) : 0;
    login.user = host.User;
    login.password = host.Pass;
    login.mode = passive ? net::FtpMode::Passive : net::FtpMode::Active;
    return login;
}

}  // namespace postlift::engine
