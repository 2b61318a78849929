/*
 * Sends one product's alert through every ticked channel: opening the product page, a tray
 * balloon, a sound, an SMS, a mail and push messages. Every channel but the balloon first claims a
 * key in the alert ledger for the generation its check began in, so a key already taken in that
 * generation sends nothing again. The push message is built by PushAlertMessage, whose texts are
 * turned from code page 936 into UTF-8.
 */
#include "monitor/alert_dispatch.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "common/code_page.h"
#include "common/date_time.h"
#include "common/text.h"
#include "monitor/monitor_texts.h"
#include "notify/push_notifier.h"
#include "notify/sound_alarm.h"

namespace korvelin {

namespace texts = monitor_texts;

namespace {

constexpr int kBalloonDisplayMilliseconds = 0;

// A ticked channel still stays quiet while MonitoringStopped is non-zero.
bool ChannelEnabled(MonitorContext& context, Tick box) {
  return context.settings->IsTicked(box) && context.MonitoringStopped.load() == 0;
}

// A channel goes ahead when it is enabled and its key was free and is now taken, in the
// ledger generation its check began in.
bool ChannelClaimed(MonitorContext& context, Tick box, const std::string& key,
                    std::uint64_t generation) {
  // The enabled test comes first, so a disabled channel never takes its key and can still claim it
  // after being ticked.
  return ChannelEnabled(context, box) && context.ledger->Claim(key, generation);
}

}  // namespace

bool ShouldShowBalloon(MonitorContext& context) {
  Desktop& desktop = *context.desktop;
  // A hidden or minimised window always gets the balloon, whatever the Balloon tick and even while
  // monitoring is stopped; a visible, inactive window needs both.
  if (!desktop.IsMainWindowVisible() || desktop.IsMainWindowMinimised()) return true;
  return !desktop.IsMainWindowActive() && context.MonitoringStopped.load() == 0 &&
         context.settings->IsTicked(Tick::Balloon);
}

void DispatchAlerts(const std::shared_ptr<MonitorContext>& context, const std::string& name,
                    const std::string& code, const Marketplace& marketplace) {
  // Takes the ledger's generation at the moment of the call, not the one a check began in.
  DispatchAlerts(context, name, code, marketplace, context->ledger->Generation());
}

void DispatchAlerts(const std::shared_ptr<MonitorContext>& context, const std::string& name,
                    const std::string& code, const Marketplace& marketplace,
                    std::uint64_t ledgerGeneration, const AlertFacts& facts) {
  MonitorContext& ctx = *context;

  // The key holds the product's name, so each product opens its page at most once per generation.
  if (ChannelClaimed(ctx, Tick::OpenPage, name + texts::OpenPageKeySuffix(), ledgerGeneration)) {
    ctx.desktop->OpenAddress(marketplace.ProductPageUrlPrefix + code);
  }

  if (ShouldShowBalloon(ctx)) {
    ctx.desktop->ShowTrayBalloon(name, texts::BalloonMessagePrefix() + NowText(),
                                 BalloonIcon::Warning, kBalloonDisplayMilliseconds);
  }

  if (ChannelClaimed(ctx, Tick::Sound, name + texts::SoundKeySuffix(), ledgerGeneration)) {
    // The alarm thread keeps the desktop alive by itself; nobody waits for it.
    std::shared_ptr<Desktop> desktop = ctx.desktop;
    try {
      std::thread([desktop] { SoundAlarm(*desktop); }).detach();
    } catch (const std::system_error&) {
      // No thread, no sound; the key stays taken like any failed channel.
    }
  }

  // The SMS key holds no product name: within one generation only the first product to claim it
  // sends an SMS.
  if (ChannelClaimed(ctx, Tick::Sms, texts::SmsKey(), ledgerGeneration)) {
    const std::string phone = ctx.settings->Text(Edit::Phone);
    if (ctx.sms) ctx.sms->Send(phone);
  }

  if (ChannelClaimed(ctx, Tick::MailAlerts, name + texts::MailKeySuffix(), ledgerGeneration)) {
    const std::string subject = name + texts::MailSubjectSuffix();
    const std::string body =
        texts::MailBodyProduct() + name + texts::MailBodyTime() + NowText() +
        (facts.rules.empty() ? std::string() : texts::MailBodyRules() + facts.rules) +
        texts::MailBodyLink() + marketplace.ReviewsUrlPrefix + code;
    const std::string recipient = RemoveSpaces(ctx.settings->Text(Edit::Recipient));
    if (ctx.mail) ctx.mail->SendAlert(subject, body, recipient);
  }

  // Each push address is claimed on a key of its own, and the addresses that were claimed share
  // one Send.
  if (ChannelEnabled(ctx, Tick::Push)) {
    std::vector<PushChannel> claimed;
    for (PushChannel& channel : ReadPushAddresses(ctx.settings->Text(Edit::PushAddresses))) {
      if (ctx.ledger->Claim(PushLedgerKey(name, channel), ledgerGeneration)) {
        claimed.push_back(std::move(channel));
      }
    }
    if (!claimed.empty() && ctx.push) {
      ctx.push->Send(claimed, PushAlertMessage(name, code, marketplace, facts));
    }
  }
}

PushMessage PushAlertMessage(const std::string& name, const std::string& code,
                             const Marketplace& marketplace, const AlertFacts& facts) {
  const DateTime moment = CurrentDateTime();
  const std::string now = DateTimeText(moment);
  // Nineteen characters and the terminator fit in 32 bytes for four-digit years; it is local time
  // with no zone suffix.
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", moment.year, moment.month,
                moment.day, moment.hour, moment.minute, moment.second);
  // Push links point at the marketplace's today page, while mails link to the reviews page.
  const std::string page = marketplace.TodayPageUrlPrefix + code;
  PushMessage message;
  // The title reuses the mail subject's suffix, so mail and push carry the same heading.
  message.title = AnsiToUtf8(name + texts::MailSubjectSuffix());
  message.text = AnsiToUtf8(texts::PushTextProduct() + name + texts::PushTextPrice() +
                            facts.priceText + texts::PushTextTarget() + facts.targetText +
                            texts::PushTextCountry() + marketplace.CountryName +
                            texts::PushTextTime() + now +
                            (facts.rules.empty() ? std::string()
                                                 : texts::PushTextRules() + facts.rules) +
                            texts::PushTextLink() + page);
  message.name = AnsiToUtf8(name);
  message.code = AnsiToUtf8(code);
  message.country = AnsiToUtf8(marketplace.CountryName);
  message.price = AnsiToUtf8(facts.priceText);
  message.target = AnsiToUtf8(facts.targetText);
  message.url = AnsiToUtf8(page);
  // The time is that of building the message, not the check's checked_at.
  message.checkedAt = iso;
  return message;
}

}  // namespace korvelin
