#pragma once
// Where "Yes" to the TLS message leads.

#include <QString>
#include <QUrl>
#include <string>

#include "platform/program_location.h"

namespace postlift::ui {

// The page set at build time (POSTLIFT_SUPPORT_URL), empty for none.
[[nodiscard]] QString BuiltSupportPage();

// The installation's support page ([Support] Url), else the one set at build time, else the README of the
// installed documentation (of the source tree, for a build tree).
[[nodiscard]] QUrl SupportPage(const std::string& installationUrl, const QString& builtUrl,
                               const platform::ProgramPlace& program);

}  // namespace postlift::ui
