// --help and --version print and end; any other argument starts the program.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvelin {
namespace {

// The result of one run: code is empty when the arguments are left for the program to start with,
// and printed is everything written to the given stream.
struct Answer {
  std::optional<int> code;
  std::string printed;
};

// Puts the program name in front as argv[0] and catches the output in a growing memory buffer
// through POSIX open_memstream. The buffer and size are only settled once the stream is closed, so
// fclose comes before the copy, and the buffer is freed after it.
Answer RunWith(std::vector<const char*> args) {
  args.insert(args.begin(), "korvelin");
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  Answer answer;
  answer.code = AnswerInfoArguments(static_cast<int>(args.size()), args.data(), out);
  std::fclose(out);
  answer.printed.assign(buffer, size);
  std::free(buffer);
  return answer;
}

TEST(CommandLine, VersionPrintsTheProjectVersionAndEnds) {
  for (const char* arg : {"--version", "-v"}) {
    const Answer a = RunWith({arg});
    ASSERT_TRUE(a.code.has_value()) << arg;
    EXPECT_EQ(*a.code, 0);
    EXPECT_EQ(a.printed, std::string("korvelin ") + KORVELIN_TEST_VERSION + "\n");
  }
}

TEST(CommandLine, HelpNamesBothOptionsAndTheListFile) {
  for (const char* arg : {"--help", "-h"}) {
    // Qt's own "-platform xcb" comes before the option, so --help is still answered when other
    // arguments precede it. rfind(..., 0) == 0 checks that the text starts with the usage line.
    const Answer a = RunWith({"-platform", "xcb", arg});
    ASSERT_TRUE(a.code.has_value()) << arg;
    EXPECT_EQ(*a.code, 0);
    EXPECT_EQ(a.printed.rfind("用法: korvelin [--help | --version]\n", 0), 0u);
    EXPECT_NE(a.printed.find("--version"), std::string::npos);
    EXPECT_NE(a.printed.find("监控列表_默认.txt"), std::string::npos);
  }
}

TEST(CommandLine, OtherArgumentsStartTheProgram) {
  const std::vector<std::vector<const char*>> cases = {
      {}, {"-platform", "offscreen"}, {"--helpme"}, {"version"}, {"-"}, {"监控列表.txt"}};
  for (const auto& args : cases) {
    const Answer a = RunWith(args);
    EXPECT_FALSE(a.code.has_value()) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(a.printed, "");
  }
}

// Each case gives the arguments, whether a service run is expected, the fault text, and the
// expected fields in the order headless, status, all, list, config, secrets. -platform is fine for
// a desktop run but unknown once --headless is given, an empty FILE counts as missing, and
// --headless with --status is refused.
TEST(ServiceArguments, HeadlessAndStatusWithTheirFiles) {
  struct Case {
    std::vector<const char*> args;
    bool service;
    std::string fault;
    ServiceArguments expected;
  };
  const std::vector<Case> cases = {
      {{}, false, "", {}},
      {{"-platform", "xcb"}, false, "", {}},
      {{"--headless"}, true, "", {true, false, false, "", "", ""}},
      {{"--headless", "--all", "--list", "l.txt", "--config", "k.conf", "--secrets", "s"},
       true, "", {true, false, true, "l.txt", "k.conf", "s"}},
      {{"--list", "l.txt", "--status"}, true, "", {false, true, false, "l.txt", "", ""}},
      {{"--headless", "--list"}, false, "--list needs a FILE", {}},
      {{"--headless", "--config", ""}, false, "--config needs a FILE", {}},
      {{"-platform", "xcb", "--headless"}, false, "unknown argument: -platform", {}},
      {{"--headless", "--status"}, false, "--headless and --status go apart", {}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"korvelin"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string fault;
    const std::optional<ServiceArguments> got =
        ReadServiceArguments(static_cast<int>(argv.size()), argv.data(), &fault);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.has_value(), c.service) << label;
    EXPECT_EQ(fault, c.fault) << label;
    // Fields are only compared when a result was both expected and returned; a mismatch in
    // presence is already reported by the check above.
    if (got && c.service) {
      EXPECT_EQ(got->headless, c.expected.headless) << label;
      EXPECT_EQ(got->status, c.expected.status) << label;
      EXPECT_EQ(got->all, c.expected.all) << label;
      EXPECT_EQ(got->list, c.expected.list) << label;
      EXPECT_EQ(got->config, c.expected.config) << label;
      EXPECT_EQ(got->secrets, c.expected.secrets) << label;
    }
  }
}

}  // namespace
}  // namespace korvelin
