#pragma once

#include "Forms.h"

#include <string>

namespace platform {

// The application's plain modal message: captioned with the application title, one OK button.
void ShowMessage(const std::string& Message);

// A modal message box with the given text and caption, one OK button and no owner window.
// Returns once dismissed.
void ShowMessageBox(const std::string& Text, const std::string& Caption);

} // namespace platform
