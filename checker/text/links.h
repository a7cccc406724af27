// The address of each code's section of docs/checks.md, and of the
// project's home: for code scanning and editors alike.
#pragma once

#include <string>

namespace zbt {

// The address of a code's section of docs/checks.md: in the copy that ships
// with the program (a file: URI found from the program's own path), or at
// the home a release sets (the build's ZEMBRA_HOME); empty when there is neither.
std::string code_href(int code);
// The project's home as a release sets it, else the shipped documentation;
// empty when there is neither.
std::string home_url();

}  // namespace zbt
