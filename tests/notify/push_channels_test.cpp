#include "notify/push_channels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/text.h"
#include "notify/push_notifier.h"
#include "support/fake_push_services.h"
#include "support/log_stamp.h"
#include "support/recording_ports.h"

namespace korvelin {
namespace {

using Json = nlohmann::json;
using testing::FakePushServices;
using testing::MemoryLog;
using testing::PushRequestSeen;
using testing::TextAfterStamp;

PushMessage SampleMessage() {
  PushMessage m;
  m.title = "甲 - 有货啦！";
  m.text = "商品：甲\n价格：12.50";
  m.name = "甲";
  m.code = "B01";
  m.country = "德国";
  m.price = "12.50";
  m.target = "13";
  m.url = "https://www.amazon.de/dp/B01";
  m.checkedAt = "2026-12-13T10:00:00";
  return m;
}

struct AddressCase {
  std::string line;
  PushService service;
  bool tls;
  std::string host;
  int port;
  std::string token;
  std::string label;
  std::string masked;
};

TEST(ParsePushAddress, ReadsEveryFormOfTheTable) {
  const std::vector<AddressCase> cases = {
      {"schan://SCT12345abc", PushService::kServerChan, true, "sctapi.ftqq.com", 0, "SCT12345abc",
       "ServerChan", "schan://******"},
      {"schan://sctp7tKEY9", PushService::kServerChan, true, "7.push.ft07.com", 0, "sctp7tKEY9",
       "ServerChan", "schan://******"},
      {"pushplus://tok1", PushService::kPushPlus, true, "www.pushplus.plus", 0, "tok1", "PushPlus",
       "pushplus://******"},
      {"wecombot://k-1", PushService::kWeCom, true, "qyapi.weixin.qq.com", 0, "k-1", "WeCom",
       "wecombot://******"},
      {"dingtalk://SECx@tok", PushService::kDingTalk, true, "oapi.dingtalk.com", 0, "tok",
       "DingTalk", "dingtalk://******@******"},
      {"feishu://hook-1/", PushService::kFeishu, true, "open.feishu.cn", 0, "hook-1", "Feishu",
       "feishu://******"},
      {"bark://devkey", PushService::kBark, true, "api.day.app", 0, "devkey", "Bark",
       "bark://******"},
      {"barks://Bark.Example.org:8443/devkey", PushService::kBark, true, "bark.example.org", 8443,
       "devkey", "Bark bark.example.org:8443", "barks://bark.example.org:8443/******"},
      {"ntfy://my_topic", PushService::kNtfy, true, "ntfy.sh", 0, "my_topic", "ntfy",
       "ntfy://******"},
      {"ntfys://me:p%40ss@ntfy.example.org/alerts", PushService::kNtfy, true, "ntfy.example.org", 0,
       "alerts", "ntfy ntfy.example.org", "ntfys://******:******@ntfy.example.org/******"},
      {"ntfy://192.168.1.5:8080/alerts", PushService::kNtfy, false, "192.168.1.5", 8080, "alerts",
       "ntfy 192.168.1.5:8080", "ntfy://192.168.1.5:8080/******"},
      {"gotifys://push.example.org/sub/AbC", PushService::kGotify, true, "push.example.org", 0,
       "AbC", "Gotify push.example.org", "gotifys://push.example.org/sub/******"},
      {"gotify://nas.lan/AbC", PushService::kGotify, false, "nas.lan", 0, "AbC", "Gotify nas.lan",
       "gotify://nas.lan/******"},
      {"tgram://123456:AA-bb_c/-100777", PushService::kTelegram, true, "api.telegram.org", 0,
       "123456:AA-bb_c", "Telegram", "tgram://******/******"},
      {"jsons://hooks.example.org:9000/in/42", PushService::kJson, true, "hooks.example.org", 9000,
       "/in/42", "JSON hooks.example.org:9000", "jsons://hooks.example.org:9000/******"},
      {"  JSON://[::1]:8080  ", PushService::kJson, false, "[::1]", 8080, "/", "JSON [::1]:8080",
       "json://[::1]:8080"},
  };
  for (const AddressCase& c : cases) {
    const std::optional<PushChannel> channel = ParsePushAddress(c.line);
    ASSERT_TRUE(channel) << c.line;
    EXPECT_EQ(channel->service, c.service) << c.line;
    EXPECT_EQ(channel->tls, c.tls) << c.line;
    EXPECT_EQ(channel->host, c.host) << c.line;
    EXPECT_EQ(channel->port, c.port) << c.line;
    EXPECT_EQ(channel->token, c.token) << c.line;
    EXPECT_EQ(PushChannelLabel(*channel), c.label) << c.line;
    EXPECT_EQ(MaskedPushAddress(*channel), c.masked) << c.line;
  }
  const PushChannel ntfy = *ParsePushAddress("ntfys://me:p%40ss@ntfy.example.org/alerts");
  EXPECT_EQ(ntfy.user, "me");
  EXPECT_EQ(ntfy.password, "p@ss");
  EXPECT_EQ(ParsePushAddress("dingtalk://SECx@tok")->secret, "SECx");
  EXPECT_EQ(ParsePushAddress("tgram://123456:AA-bb_c/-100777")->chat, "-100777");
}

TEST(ParsePushAddress, RefusesWhatIsNoKnownWellFormedAddress) {
  for (const char* line : {
           "", "schan", "schan://", "mailto://a@b", "https://sctapi.ftqq.com/x.send",
           "schan://has space", "schan://a?b=1", "schan://a#b", "schan://密钥",
           "schan://sctpXtKEY",        // a ServerChan³ key without its number
           "dingtalk://@tok", "dingtalk://sec@", "feishu://a/b",
           "barks://devkey",           // no server
           "barks://host.example/", "ntfys://host.example", "ntfys://h/", "ntfy://:pw@h/t",
           "gotify://host", "gotifys:///token", "gotify://host:0/t", "gotify://host:70000/t",
           "gotify://-host/t", "gotify://ho_st/t",
           "tgram://123456/100", "tgram://abc:key/100", "tgram://1:k/chat", "tgram://1:k",
           "json://", "json://host//x", "json://[zz]:80/x",
       }) {
    EXPECT_FALSE(ParsePushAddress(line)) << line;
  }
}

TEST(ReadPushAddresses, SkipsBlankLinesAndNamesTheBadOnes) {
  std::vector<std::string> bad;
  const std::vector<PushChannel> channels =
      ReadPushAddresses("schan://k1\r\n\n  \nbogus://x\r\npushplus://t\nschan://a b", &bad);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].token, "k1");
  EXPECT_EQ(channels[1].service, PushService::kPushPlus);
  EXPECT_EQ(bad, (std::vector<std::string>{"bogus://x", "schan://a b"}));
}

// Worked out apart from the program, from each service's documented rule: DingTalk
// HMAC-SHA256 of "1700000000000\nSECabc123" keyed with the secret; Feishu HMAC-SHA256 of
// nothing keyed with "1700000000\nfsSecret"; both Base64.
TEST(PushSignatures, MatchTheDocumentedRule) {
  EXPECT_EQ(DingTalkSignature(1700000000000LL, "SECabc123"),
            "N5P09a4+p1AMJIJWnIvQd2Yxw9+fu/oEBnPrjCcsLXk=");
  EXPECT_EQ(FeishuSignature(1700000000LL, "fsSecret"),
            "bET9LL4FtJlTaypmiSid+Cr28phGd0hYTCZuSSHpyFs=");
}

TEST(PushRequest, SignedBotsCarryTimestampAndSignature) {
  const PushMessage m = SampleMessage();
  const HttpRequest ding = PushRequest(*ParsePushAddress("dingtalk://SECabc123@tok"), m,
                                       1700000000000LL);
  EXPECT_EQ(ding.url,
            "https://oapi.dingtalk.com/robot/send?access_token=tok&timestamp=1700000000000&sign="
            "N5P09a4%2Bp1AMJIJWnIvQd2Yxw9%2Bfu%2FoEBnPrjCcsLXk%3D");
  const HttpRequest feishu =
      PushRequest(*ParsePushAddress("feishu://fsSecret@hook"), m, 1700000000123LL);
  EXPECT_EQ(feishu.url, "https://open.feishu.cn/open-apis/bot/v2/hook/hook");
  EXPECT_EQ(Json::parse(feishu.body),
            Json::parse(R"({"timestamp":"1700000000","sign":"bET9LL4FtJlTaypmiSid+Cr28phGd0hYTCZuSSHpyFs=",
                            "msg_type":"text","content":{"text":"甲 - 有货啦！\n商品：甲\n价格：12.50"}})"));
  // Unsigned: no timestamp, no signature.
  EXPECT_EQ(PushRequest(*ParsePushAddress("dingtalk://tok"), m, 1).url,
            "https://oapi.dingtalk.com/robot/send?access_token=tok");
  for (const HttpRequest& r : {ding, feishu}) {
    EXPECT_EQ(r.method, HttpMethod::Post);
    EXPECT_TRUE(r.verifyCertificate);
    EXPECT_FALSE(r.followRedirects);
    EXPECT_EQ(r.deadlineMs, 10000);
  }
}

TEST(IsPrivateNetworkAddress, OwnNetworkOnly) {
  for (const char* own : {"127.0.0.1", "127.255.0.9", "10.0.0.1", "172.16.0.1", "172.31.255.255",
                          "192.168.1.5", "169.254.3.3", "::1", "[::1]", "fd12::5", "fe80::1",
                          "::ffff:192.168.0.2"}) {
    EXPECT_TRUE(IsPrivateNetworkAddress(own)) << own;
  }
  for (const char* other : {"8.8.8.8", "172.32.0.1", "172.15.255.255", "192.169.0.1",
                            "11.0.0.1", "2001:db8::1", "::ffff:8.8.8.8", "nas.lan", ""}) {
    EXPECT_FALSE(IsPrivateNetworkAddress(other)) << other;
  }
  EXPECT_EQ(OwnNetworkAddresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(OwnNetworkAddresses("93.184.216.34").empty());
}

// The entries of the log without their stamps, UTF-8.
std::vector<std::string> Entries(const MemoryLog& log) {
  std::vector<std::string> out;
  for (const std::string& entry : log.Entries()) {
    out.push_back(AnsiToUtf8(TextAfterStamp(entry).value_or("?" + entry)));
  }
  return out;
}

struct WireCase {
  std::string address;
  std::string host;
  std::string path;
  std::string extraHeader;  // "Name: value" the request must carry, or ""
  std::string body;         // the JSON the service receives
};

class PushOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.Ok()); }
  PushNotifier Notifier() { return PushNotifier(log, {fake.RouteToTls()}); }

  FakePushServices fake;
  std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
};

TEST_F(PushOverTheWire, EachServiceGetsItsDocumentedRequest) {
  const std::string plain = "127.0.0.1:" + std::to_string(fake.PlainPort());
  const std::vector<WireCase> cases = {
      {"schan://SCTkey", "sctapi.ftqq.com", "/SCTkey.send", "",
       R"({"title":"甲 - 有货啦！","desp":"商品：甲\n\n价格：12.50"})"},
      {"schan://sctp7tKEY", "7.push.ft07.com", "/send/sctp7tKEY.send", "",
       R"({"title":"甲 - 有货啦！","desp":"商品：甲\n\n价格：12.50"})"},
      {"pushplus://tok", "www.pushplus.plus", "/send", "",
       R"({"token":"tok","title":"甲 - 有货啦！","content":"商品：甲\n价格：12.50","template":"txt"})"},
      {"wecombot://KEY1", "qyapi.weixin.qq.com", "/cgi-bin/webhook/send?key=KEY1", "",
       R"({"msgtype":"text","text":{"content":"甲 - 有货啦！\n商品：甲\n价格：12.50"}})"},
      {"dingtalk://tok", "oapi.dingtalk.com", "/robot/send?access_token=tok", "",
       R"({"msgtype":"text","text":{"content":"甲 - 有货啦！\n商品：甲\n价格：12.50"}})"},
      {"feishu://hook", "open.feishu.cn", "/open-apis/bot/v2/hook/hook", "",
       R"({"msg_type":"text","content":{"text":"甲 - 有货啦！\n商品：甲\n价格：12.50"}})"},
      {"bark://dev", "api.day.app", "/push", "",
       R"({"device_key":"dev","title":"甲 - 有货啦！","body":"商品：甲\n价格：12.50",
           "group":"Korvelin","url":"https://www.amazon.de/dp/B01"})"},
      {"barks://push.example.test/b/dev", "push.example.test", "/b/push", "",
       R"({"device_key":"dev","title":"甲 - 有货啦！","body":"商品：甲\n价格：12.50",
           "group":"Korvelin","url":"https://www.amazon.de/dp/B01"})"},
      {"ntfy://topic1", "ntfy.sh", "/", "",
       R"({"topic":"topic1","title":"甲 - 有货啦！","message":"商品：甲\n价格：12.50",
           "click":"https://www.amazon.de/dp/B01"})"},
      {"ntfys://u:pw@push.example.test/t2", "push.example.test", "/",
       "Authorization: Basic dTpwdw==",
       R"({"topic":"t2","title":"甲 - 有货啦！","message":"商品：甲\n价格：12.50",
           "click":"https://www.amazon.de/dp/B01"})"},
      {"ntfy://" + plain + "/t3", "127.0.0.1", "/", "",
       R"({"topic":"t3","title":"甲 - 有货啦！","message":"商品：甲\n价格：12.50",
           "click":"https://www.amazon.de/dp/B01"})"},
      {"gotify://" + plain + "/AppTok", "127.0.0.1", "/message", "X-Gotify-Key: AppTok",
       R"({"title":"甲 - 有货啦！","message":"商品：甲\n价格：12.50","priority":8,
           "extras":{"client::notification":{"click":{"url":"https://www.amazon.de/dp/B01"}}}})"},
      {"tgram://42:abc/-1001", "api.telegram.org", "/bot42:abc/sendMessage", "",
       R"({"chat_id":"-1001","text":"甲 - 有货啦！\n商品：甲\n价格：12.50",
           "disable_web_page_preview":true})"},
      {"jsons://push.example.test/hook/7", "push.example.test", "/hook/7", "",
       R"({"title":"甲 - 有货啦！","message":"商品：甲\n价格：12.50","name":"甲","code":"B01",
           "country":"德国","price":12.5,"target":13,"url":"https://www.amazon.de/dp/B01",
           "checked_at":"2026-12-13T10:00:00"})"},
  };
  for (const WireCase& c : cases) {
    const size_t before = fake.Requests().size();
    Notifier().Send({*ParsePushAddress(c.address)}, SampleMessage());
    const std::vector<PushRequestSeen> seen = fake.Requests();
    ASSERT_EQ(seen.size(), before + 1) << c.address;
    const PushRequestSeen& r = seen.back();
    EXPECT_EQ(r.host, c.host) << c.address;
    EXPECT_EQ(r.method, "POST") << c.address;
    EXPECT_EQ(r.path, c.path) << c.address;
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << c.address;
    EXPECT_EQ(r.Header("Cookie"), "") << c.address;
    if (!c.extraHeader.empty()) {
      const size_t colon = c.extraHeader.find(':');
      EXPECT_EQ(r.Header(c.extraHeader.substr(0, colon)), c.extraHeader.substr(colon + 2))
          << c.address;
    }
    EXPECT_EQ(Json::parse(r.body, nullptr, false), Json::parse(c.body)) << c.address << "\n"
                                                                        << r.body;
  }
  // One entry a send, each a delivery, naming the service and no token.
  const std::vector<std::string> entries = Entries(*log);
  ASSERT_EQ(entries.size(), cases.size());
  EXPECT_EQ(entries[0], "\r\n推送通知已发送：ServerChan\r\n");
  EXPECT_EQ(entries[7], "\r\n推送通知已发送：Bark push.example.test\r\n");
  EXPECT_EQ(entries[10], "\r\n推送通知已发送：ntfy " + plain + "\r\n");
  for (const std::string& entry : entries) EXPECT_NE(entry.find("已发送"), std::string::npos);
}

TEST_F(PushOverTheWire, SignedDingTalkSignsTheTimestampItSends) {
  Notifier().Send({*ParsePushAddress("dingtalk://SECabc@tok")}, SampleMessage());
  const std::vector<PushRequestSeen> seen = fake.Requests();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& path = seen[0].path;
  const size_t ts = path.find("&timestamp=");
  const size_t sign = path.find("&sign=");
  ASSERT_NE(ts, std::string::npos);
  ASSERT_NE(sign, std::string::npos);
  const long long stamp = std::stoll(path.substr(ts + 11, sign - ts - 11));
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_LE(now - stamp, 10000);
  EXPECT_EQ(path.substr(sign + 6), PercentEncode(DingTalkSignature(stamp, "SECabc")));
}

struct FaultCase {
  std::string address;
  std::string host;
  int status;
  std::string body;
  std::string entry;
};

TEST_F(PushOverTheWire, ErrorsInTheBodyAreFailuresEvenWithStatus200) {
  const std::vector<FaultCase> cases = {
      {"schan://SCTk", "sctapi.ftqq.com", 200, R"({"code":40001,"message":"bad pushkey"})",
       "推送通知发送失败：ServerChan（code 40001 bad pushkey）"},
      {"pushplus://t", "www.pushplus.plus", 200, R"({"code":903,"msg":"无效的用户令牌","data":null})",
       "推送通知发送失败：PushPlus（code 903 无效的用户令牌）"},
      {"wecombot://k", "qyapi.weixin.qq.com", 200,
       R"({"errcode":93000,"errmsg":"invalid webhook url"})",
       "推送通知发送失败：WeCom（errcode 93000 invalid webhook url）"},
      {"dingtalk://tokn", "oapi.dingtalk.com", 200,
       R"({"errcode":310000,"errmsg":"sign not match"})",
       "推送通知发送失败：DingTalk（errcode 310000 sign not match）"},
      {"feishu://h", "open.feishu.cn", 200, R"({"code":19021,"msg":"sign match fail"})",
       "推送通知发送失败：Feishu（code 19021 sign match fail）"},
      {"bark://d", "api.day.app", 400, R"({"code":400,"message":"failed to get device token"})",
       "推送通知发送失败：Bark（HTTP 400 failed to get device token）"},
      {"tgram://1:k/5", "api.telegram.org", 200,
       R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})",
       "推送通知发送失败：Telegram（error_code 400 Bad Request: chat not found）"},
      {"ntfy://topic", "ntfy.sh", 429, R"({"code":42901,"http":429,"error":"limit reached"})",
       "推送通知发送失败：ntfy（HTTP 429 limit reached）"},
      {"pushplus://t", "www.pushplus.plus", 200, "<html>busy</html>",
       "推送通知发送失败：PushPlus（回复无法识别）"},
      // A message that repeats the token does not show it.
      {"wecombot://SECRETKEY", "qyapi.weixin.qq.com", 200,
       R"({"errcode":93000,"errmsg":"invalid key SECRETKEY"})",
       "推送通知发送失败：WeCom（errcode 93000 invalid key ******）"},
  };
  for (const FaultCase& c : cases) {
    fake.SetReply(c.host, c.status, c.body);
    const size_t before = log->Entries().size();
    Notifier().Send({*ParsePushAddress(c.address)}, SampleMessage());
    const std::vector<std::string> entries = Entries(*log);
    ASSERT_EQ(entries.size(), before + 1) << c.address;
    EXPECT_EQ(entries.back(), "\r\n" + c.entry + "\r\n") << c.address;
  }
}

TEST_F(PushOverTheWire, AStalledChannelIsCutAtTenSecondsAndTheOthersStillSend) {
  fake.SetStall("api.telegram.org");
  const auto start = std::chrono::steady_clock::now();
  Notifier().Send({*ParsePushAddress("tgram://1:k/5"), *ParsePushAddress("schan://SCTk"),
                   *ParsePushAddress("bark://d")},
                  SampleMessage());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::seconds(14));
  EXPECT_EQ(Entries(*log), (std::vector<std::string>{"\r\n推送通知发送失败：Telegram（超时）\r\n",
                                                     "\r\n推送通知已发送：ServerChan\r\n",
                                                     "\r\n推送通知已发送：Bark\r\n"}));
}

TEST_F(PushOverTheWire, PlainHttpGoesOnlyToTheOwnNetwork) {
  // A public address over plain HTTP is refused before anything is sent.
  Notifier().Send({*ParsePushAddress("json://93.184.216.34:8080/in")}, SampleMessage());
  EXPECT_TRUE(fake.Requests().empty());
  EXPECT_EQ(Entries(*log), std::vector<std::string>{
                               "\r\n推送通知发送失败：JSON 93.184.216.34:8080（不是本地网络地址，不用明文发送）\r\n"});
}

TEST_F(PushOverTheWire, TheTestMessageGoesToEveryChannel) {
  Notifier().Send({*ParsePushAddress("schan://SCTk"), *ParsePushAddress("pushplus://t")},
                  PushNotifier::TestMessage());
  const std::vector<PushRequestSeen> seen = fake.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Json::parse(seen[1].body)["title"], "Korvelin 测试通知");
  EXPECT_EQ(Entries(*log).size(), 2u);
}

}  // namespace
}  // namespace korvelin
