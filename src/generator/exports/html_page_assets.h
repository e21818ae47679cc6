#pragma once
// The style sheet and script of the HTML page, kept apart from the code that writes its rows.

#include <string_view>

namespace sonvale::generator {

std::string_view html_page_style();
std::string_view html_page_script();

}  // namespace sonvale::generator
