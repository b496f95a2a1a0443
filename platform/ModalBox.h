#pragma once

// The one place that shows a modal box. Internal to platform/.

#include <string>

namespace platform {

enum class TBoxIcon { Information, Error };

void ShowModalBox(TBoxIcon Icon, const std::string& Caption, const std::string& Text);

} // namespace platform
