#pragma once
// Where and as whom an FTP client logs in, from the engine's connection data.

#include "engine/core/host_data.h"
#include "net/ftp_client.h"

namespace postlift::engine {

[[nodiscard]] net::FtpLogin FtpLoginFor(const THostData& host, bool passive);

}  // namespace postlift::engine
