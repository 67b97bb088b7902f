#pragma once
// The user interface in the user's language: the translation the locale asks for (English), or none, which leaves
// the Japanese the program is written in.

#include <QLocale>
#include <QTranslator>
#include <memory>

#include "platform/program_location.h"

namespace postlift::ui {

// The translation for locale from the installed translations (the build tree's, for a build tree); null when there
// is none for it (a Japanese locale among others).
[[nodiscard]] std::unique_ptr<QTranslator> LoadTranslation(const QLocale& locale,
                                                           const platform::ProgramPlace& program);

}  // namespace postlift::ui
