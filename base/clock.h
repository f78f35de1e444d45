#pragma once

#include <string>

namespace corvane {

// Local clock as "HH:MM:SS".
std::string clockText();
// Local date and time as "YYYY-MM-DD HH:MM".
std::string dateTimeText();

}  // namespace corvane
