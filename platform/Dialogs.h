#pragma once

#include "Forms.h"

#include <string>

namespace platform {

// The application's plain modal message: captioned with the application title, one OK button.
void ShowMessage(const std::string& Message);

enum class TMessageBoxButtons { Ok };

// A modal message box with the given text and caption; Owner may be null. Returns once dismissed.
void ShowMessageBox(TWindowHandle Owner, const std::string& Text, const std::string& Caption,
                    TMessageBoxButtons Buttons);

} // namespace platform
