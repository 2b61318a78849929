/*
 * Answers the help and version arguments, and reads the headless service's arguments.
 * ReadServiceArguments makes two passes. The first only looks for --headless or --status, so a
 * normal window start never has its Qt arguments rejected. The second parses every argument
 * strictly.
 */
#include "app/command_line.h"

#include <cstring>

namespace korvelin {

namespace {

constexpr const char* kHelpText =
    "用法: korvelin [--help | --version]\n"
    "      korvelin --headless [--all] [--list FILE] [--config FILE] [--secrets FILE]\n"
    "      korvelin --status [--list FILE]\n"
    "Usage: korvelin [--help | --version]\n"
    "\n"
    "监控九个亚马逊站点的产品价格，降到设定价格时报警。\n"
    "Watches Amazon prices in nine marketplaces and alerts at a target price.\n"
    "\n"
    "  -h, --help     显示本帮助并退出 (print this help and exit)\n"
    "  -v, --version  显示版本并退出 (print the version and exit)\n"
    "  --headless     不开窗口，在后台监控 (monitor without a window, as a service)\n"
    "  --all          监控列表中的每一行 (watch every row, not the remembered ticks)\n"
    "  --list FILE    产品列表文件 (the list file)\n"
    "  --config FILE  设置文件 (settings, INI; default ~/.config/korvelin/korvelin.conf)\n"
    "  --secrets FILE 密码和推送地址 (mail_password=, push=; mode 0600)\n"
    "  --status       显示后台监控的状态 (ask the running service for its status)\n"
    "\n"
    "产品列表 / product list: 监控列表_默认.txt, beside the program when its folder can be\n"
    "written, otherwise in $XDG_DATA_HOME/korvelin/ (~/.local/share/korvelin/).\n";

bool Is(const char* arg, const char* long_name, const char* short_name) {
  return std::strcmp(arg, long_name) == 0 || std::strcmp(arg, short_name) == 0;
}

}  // namespace

// Starts at 1 to skip the program name. The first help or version argument found wins, wherever it
// stands, and all other arguments are ignored.
std::optional<int> AnswerInfoArguments(int argc, const char* const* argv, std::FILE* out) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--help", "-h")) {
      std::fputs(kHelpText, out);
      return 0;
    }
    if (Is(argv[i], "--version", "-v")) {
      std::fprintf(out, "korvelin %s\n", KORVELIN_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

std::optional<ServiceArguments> ReadServiceArguments(int argc, const char* const* argv,
                                                     std::string* fault) {
  ServiceArguments arguments;
  bool service = false;
  for (int i = 1; i < argc; ++i) {
    service = service || std::strcmp(argv[i], "--headless") == 0 ||
              std::strcmp(argv[i], "--status") == 0;
  }
  if (!service) return std::nullopt;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string* file = nullptr;
    if (std::strcmp(arg, "--headless") == 0) {
      arguments.headless = true;
    } else if (std::strcmp(arg, "--status") == 0) {
      arguments.status = true;
    } else if (std::strcmp(arg, "--all") == 0) {
      arguments.all = true;
    } else if (std::strcmp(arg, "--list") == 0) {
      file = &arguments.list;
    } else if (std::strcmp(arg, "--config") == 0) {
      file = &arguments.config;
    } else if (std::strcmp(arg, "--secrets") == 0) {
      file = &arguments.secrets;
    } else {
      // Once a service flag is present, any other argument is a fault, Qt's included.
      if (fault) *fault = std::string("unknown argument: ") + arg;
      return std::nullopt;
    }
    if (file != nullptr) {
      // The next argument is taken as the FILE whatever it looks like: "--list --all" makes the
      // list "--all". Only a missing or empty one is refused. A repeated option keeps its last
      // FILE.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        if (fault) *fault = std::string(arg) + " needs a FILE";
        return std::nullopt;
      }
      *file = argv[++i];
    }
  }
  // Checked only after the whole line is read, so the order of the two flags does not matter.
  if (arguments.headless && arguments.status) {
    if (fault) *fault = "--headless and --status go apart";
    return std::nullopt;
  }
  return arguments;
}

}  // namespace korvelin
