// The monitoring engine's own texts: log entries, captions and alert texts, in code page 936.
// Every literal is written readable in UTF-8 here and converted once on first use.
#pragma once

#include <string>

#include "common/code_page.h"

namespace korvelin::monitor_texts {

#define KORVELIN_MONITOR_TEXT(Name, Utf8)       \
  inline const std::string& Name() {            \
    static const std::string text = Ansi(Utf8); \
    return text;                                \
  }

// Check entries: T "\r\n" name " - 价格：" price " ---- 耗时:" ms "\r\n\r\n" (the first colon is
// the full-width one, the second the ASCII one).
KORVELIN_MONITOR_TEXT(PriceLabel, " - 价格：")
KORVELIN_MONITOR_TEXT(ElapsedLabel, " ---- 耗时:")
KORVELIN_MONITOR_TEXT(NoPriceSuffix, " - 超时了！\r\n\r\n")
KORVELIN_MONITOR_TEXT(DropSuffix, " - 降价了！\r\n\r\n")
// The mark of column 降价 for a price at or below target.
KORVELIN_MONITOR_TEXT(DropMark, "√")

// Why a check found no price: T "\r\n" name + one of these + "\r\n\r\n", after the no-price entry.
KORVELIN_MONITOR_TEXT(CauseCaptcha, " - 原因：网站要求验证码")
KORVELIN_MONITOR_TEXT(CauseUnavailable, " - 原因：商品暂时无货")
KORVELIN_MONITOR_TEXT(CauseNoPriceOnPage, " - 原因：页面上没有价格")
KORVELIN_MONITOR_TEXT(CauseNoReply, " - 原因：没有收到回复")
KORVELIN_MONITOR_TEXT(CauseThrottled, " - 原因：网站限制访问")
KORVELIN_MONITOR_TEXT(CauseTooLarge, " - 原因：页面过大")
KORVELIN_MONITOR_TEXT(CauseNotFound, " - 原因：商品页面不存在（编码可能有误）")
// A captcha pause starts: T "\r\n" country + PauseMiddle + minutes + PauseEnd.
KORVELIN_MONITOR_TEXT(PauseMiddle, " - 网站要求验证码，暂停检查")
KORVELIN_MONITOR_TEXT(PauseEnd, "分钟\r\n\r\n")
// A "slow down" pause starts: T "\r\n" country + ThrottlePauseMiddle + minutes + PauseEnd.
KORVELIN_MONITOR_TEXT(ThrottlePauseMiddle, " - 网站限制访问，暂停检查")
// At the start of monitoring, once for each marketplace asked more than once a second:
// T "\r\n" country + TooFrequentPrefix + N + TooFrequentSuffix.
KORVELIN_MONITOR_TEXT(TooFrequentPrefix, " - 检查太频繁（每秒")
KORVELIN_MONITOR_TEXT(TooFrequentSuffix, "次），网站可能限制访问\r\n\r\n")

// The start price marker is this text followed by the marketplace's price marker; the price
// ends at the next "<".
inline const std::string& PriceAttribute() {
  static const std::string text = "class=\"price\"";
  return text;
}
inline const std::string& PriceEnd() {
  static const std::string text = "<";
  return text;
}

// Scheduler entries: start T "\r\n" frequency "秒后进行监控~\r\n"; stop T "监控停止\r\n..."
// (nothing between T and 监控停止).
KORVELIN_MONITOR_TEXT(StartSuffix, "秒后进行监控~\r\n")
KORVELIN_MONITOR_TEXT(StopEntryText, "监控停止\r\n仍有线程在工作中，整等待停止...\r\n")
KORVELIN_MONITOR_TEXT(RunningCountCaption, "当前监控数：")
// The message box of "开始监控" with a setting monitoring cannot run with; title "信息：".
KORVELIN_MONITOR_TEXT(FrequencyProblem, "监控频率必须是1到86400之间的整数（秒），请重新填写。")
KORVELIN_MONITOR_TEXT(TimeoutProblem, "超时必须是1到3600之间的整数（秒），请重新填写。")
KORVELIN_MONITOR_TEXT(MessageTitle, "信息：")
// A tick that reached the bound: T "\r\n" "当前监控数已达上限" bound "，还有" rows left
// "个产品留到下次检查\r\n\r\n".
KORVELIN_MONITOR_TEXT(BoundReachedPrefix, "当前监控数已达上限")
KORVELIN_MONITOR_TEXT(BoundReachedMiddle, "，还有")
KORVELIN_MONITOR_TEXT(BoundReachedSuffix, "个产品留到下次检查\r\n\r\n")

// Ledger key suffixes; the SMS key is shared by every product.
KORVELIN_MONITOR_TEXT(OpenPageKeySuffix, "_链接|")
KORVELIN_MONITOR_TEXT(SoundKeySuffix, "_报警|")
KORVELIN_MONITOR_TEXT(MailKeySuffix, "_邮件|")
KORVELIN_MONITOR_TEXT(SmsKey, "user_短信|")

// Balloon: title is the product name, message "有货了！\r\n" + T.
KORVELIN_MONITOR_TEXT(BalloonMessagePrefix, "有货了！\r\n")
// Mail: subject name " - 有货啦！"; body "产品：" name "\r\n时间：" T "\r\n链接：" reviews address.
KORVELIN_MONITOR_TEXT(MailSubjectSuffix, " - 有货啦！")
KORVELIN_MONITOR_TEXT(MailBodyProduct, "产品：")
KORVELIN_MONITOR_TEXT(MailBodyTime, "\r\n时间：")
KORVELIN_MONITOR_TEXT(MailBodyLink, "\r\n链接：")
// Push: title name " - 有货啦！"; text "商品：" name "\n价格：" P "\n目标价：" target "\n站点："
// country "\n时间：" T "\n链接：" the product page.
KORVELIN_MONITOR_TEXT(PushTextProduct, "商品：")
KORVELIN_MONITOR_TEXT(PushTextPrice, "\n价格：")
KORVELIN_MONITOR_TEXT(PushTextTarget, "\n目标价：")
KORVELIN_MONITOR_TEXT(PushTextCountry, "\n站点：")
KORVELIN_MONITOR_TEXT(PushTextTime, "\n时间：")
KORVELIN_MONITOR_TEXT(PushTextLink, "\n链接：")

// The alert rules' entries: T "\r\n" name " - 到货了：价格 " P, name " - 降价" X "%：" P "（上次" Q
// "）", name " - " N "天新低：" P, name " - 历史新低：" P; each "\r\n\r\n".
KORVELIN_MONITOR_TEXT(RestockMiddle, " - 到货了：价格 ")
KORVELIN_MONITOR_TEXT(DropRuleMiddle, " - 降价")
KORVELIN_MONITOR_TEXT(DropRulePercent, "%：")
KORVELIN_MONITOR_TEXT(DropRuleLastOpen, "（上次")
KORVELIN_MONITOR_TEXT(DropRuleLastClose, "）")
KORVELIN_MONITOR_TEXT(LowDaysMiddle, "天新低：")
KORVELIN_MONITOR_TEXT(AllTimeLowMiddle, " - 历史新低：")
// The rules as the mail and push texts name them, joined by "、", after "提醒：".
KORVELIN_MONITOR_TEXT(TargetRuleName, "目标价")
KORVELIN_MONITOR_TEXT(RestockRuleName, "到货提醒")
KORVELIN_MONITOR_TEXT(DropRuleName, "降价提醒")
KORVELIN_MONITOR_TEXT(LowRuleName, "新低提醒")
KORVELIN_MONITOR_TEXT(RuleNameSeparator, "、")
KORVELIN_MONITOR_TEXT(MailBodyRules, "\r\n提醒：")
KORVELIN_MONITOR_TEXT(PushTextRules, "\n提醒：")
// A product that waits for its price to rise before it alerts again: its ledger key.
KORVELIN_MONITOR_TEXT(RearmKeySuffix, "_等待回升|")

#undef KORVELIN_MONITOR_TEXT

}  // namespace korvelin::monitor_texts
