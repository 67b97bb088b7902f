#include "ui/support_page.h"

namespace postlift::ui {

QUrl SupportPage(const std::string& installationUrl, const platform::ProgramPlace& program) {
    if (!installationUrl.empty()) return QUrl(QString::fromStdString(installationUrl));
    if (const QString built = POSTLIFT_SUPPORT_URL; !built.isEmpty()) return QUrl(built);
    return QUrl::fromLocalFile(program.installed ? POSTLIFT_INSTALLED_README : POSTLIFT_SOURCE_README);
}

}  // namespace postlift::ui
