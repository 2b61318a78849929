// The two arguments the program answers without opening its window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace korvelin {

// Looks for "--help" (or "-h") and "--version" (or "-v") among the arguments. When one is
// there, prints the help or the version to `out` and gives the exit status the program ends
// with; otherwise gives nothing, and the program starts as usual (the other arguments are
// Qt's: -platform, -display and the like).
std::optional<int> AnswerInfoArguments(int argc, const char* const* argv, std::FILE* out);

// The service's arguments: "--headless [--all] [--list FILE] [--config FILE] [--secrets FILE]"
// or "--status [--list FILE]".
struct ServiceArguments {
  bool headless = false;
  bool status = false;
  bool all = false;
  std::string list;     // "": the usual list file
  std::string config;   // "": the remembered settings file
  std::string secrets;  // "": $CREDENTIALS_DIRECTORY/korvelin-secrets when set, else none
};
// nullopt when neither --headless nor --status is given (the window starts). A fault (an
// unknown argument, a FILE missing) goes to `*fault`, and the result says neither.
std::optional<ServiceArguments> ReadServiceArguments(int argc, const char* const* argv,
                                                     std::string* fault);

}  // namespace korvelin
