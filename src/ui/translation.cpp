/*
 * Loads the interface translation through QTranslator's locale search for names starting with
 * "postlift_", and hands the caller either a loaded translator or null, not an empty one.
 */
#include "ui/translation.h"

namespace postlift::ui {

std::unique_ptr<QTranslator> LoadTranslation(const QLocale& locale, const platform::ProgramPlace& program) {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = program.installed
                               ? QString::fromStdString((program.DataFolder() / "postlift" / "translations").string())
                               : QString(POSTLIFT_BUILD_TRANSLATIONS);
    if (!translator->load(locale, "postlift", "_", folder)) return nullptr;
    return translator;
}

}  // namespace postlift::ui
