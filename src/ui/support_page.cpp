/*
 * Chooses the support page: the first non-empty URL wins as it stands, and otherwise a README path
 * becomes a local-file URL, from the source tree unless the program is installed.
 */
#include "ui/support_page.h"

namespace postlift::ui {

QString BuiltSupportPage() { return POSTLIFT_SUPPORT_URL; }

QUrl SupportPage(const std::string& installationUrl, const QString& builtUrl, const platform::ProgramPlace& program) {
    if (!installationUrl.empty()) return QUrl(QString::fromStdString(installationUrl));
    if (!builtUrl.isEmpty()) return QUrl(builtUrl);
    if (!program.installed) return QUrl::fromLocalFile(POSTLIFT_SOURCE_README);
    return QUrl::fromLocalFile(
        QString::fromStdString((program.DataFolder() / "doc" / "postlift" / "README.md").string()));
}

}  // namespace postlift::ui
