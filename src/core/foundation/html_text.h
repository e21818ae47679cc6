#pragma once
// Text placed into an HTML page: the five characters that could end an element, an attribute
// or start markup are written as character references.

#include <string>
#include <string_view>

namespace sonvale {

// &, <, >, " and ' as &amp; &lt; &gt; &quot; &#x27;
void html_escape_into(std::string& out, std::string_view text);
std::string html_escape(std::string_view text);

}  // namespace sonvale
