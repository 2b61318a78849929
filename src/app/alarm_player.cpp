/*
 * Turns an in-memory RIFF/WAVE file into its PCM format and samples, then plays them on the
 * default audio output. ParseWave walks the chunks after the 12-byte header and needs a "fmt "
 * chunk before the "data" chunk. The WaveSound it returns points into the caller's bytes. Play
 * copies those samples into a buffer owned by a new sink, so the caller's bytes need not outlive
 * the call, and the sink deletes itself once playback goes idle or stops.
 */
#include "app/alarm_player.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <cstring>

namespace korvelin {

namespace {

// Reads four little-endian bytes at `at`; the caller makes sure they exist. The top byte is
// widened before the 24-bit shift, so the shift never reaches the sign bit of int.
std::uint32_t Le32(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<WaveSound> ParseWave(std::string_view wave) {
  if (wave.size() < 12 || wave.substr(0, 4) != "RIFF" || wave.substr(8, 4) != "WAVE") return {};
  WaveSound sound;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= wave.size()) {
    const std::string_view id = wave.substr(at, 4);
    const std::size_t size = Le32(wave, at + 4);
    const std::size_t body = at + 8;
    // Compared against what is left after the header rather than as body + size, so a huge size
    // cannot overflow the sum.
    if (size > wave.size() - body) {
      if (id != "data") return {};
      // A data chunk that claims more than the file holds: play what is there.
    }
    const std::size_t available = std::min(size, wave.size() - body);
    if (id == "fmt ") {
      // Sixteen bytes cover every field read below; the last of them, at body + 14, ends at body +
      // 15.
      if (available < 16 || Le16(wave, body) != 1) return {};  // PCM only
      sound.channels = Le16(wave, body + 2);
      sound.sampleRate = static_cast<int>(Le32(wave, body + 4));
      sound.bitsPerSample = Le16(wave, body + 14);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return {};
      // Points into `wave`, so it is valid only as long as those bytes are.
      sound.pcm = wave.substr(body, available);
      if (sound.channels <= 0 || sound.sampleRate <= 0 ||
          (sound.bitsPerSample != 8 && sound.bitsPerSample != 16 && sound.bitsPerSample != 32)) {
        return {};
      }
      return sound;
    }
    // A chunk of 3 bytes whose body starts at 44 puts the next header at 44 + 3 + 1 = 48. Past the
    // end, the loop simply stops.
    at = body + available + (available & 1);  // chunks are padded to even sizes
  }
  return {};
}

AlarmPlayer::AlarmPlayer(QObject* parent) : QObject(parent) {}

bool AlarmPlayer::Play(std::string_view wave) {
  const std::optional<WaveSound> sound = ParseWave(wave);
  if (!sound) return false;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;
  QAudioFormat format;
  format.setChannelCount(sound->channels);
  format.setSampleRate(sound->sampleRate);
  format.setSampleFormat(sound->bitsPerSample == 8    ? QAudioFormat::UInt8
                         : sound->bitsPerSample == 16 ? QAudioFormat::Int16
                                                      : QAudioFormat::Int32);
  if (!device.isFormatSupported(format)) return false;

  // One sink and one buffer per playback; both go away when the playback ends or fails.
  auto* sink = new QAudioSink(device, format, this);
  auto* buffer = new QBuffer(sink);
  // Copies the samples, so the buffer does not depend on the caller's bytes.
  buffer->setData(QByteArray(sound->pcm.data(), static_cast<qsizetype>(sound->pcm.size())));
  buffer->open(QIODevice::ReadOnly);
  // The buffer is a child of the sink and is deleted with it.
  connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
    if (state == QAudio::IdleState || state == QAudio::StoppedState) {
      sink->stop();
      sink->deleteLater();
    }
  });
  sink->start(buffer);
  if (sink->error() != QAudio::NoError) {
    sink->deleteLater();
    return false;
  }
  return true;
}


}  // namespace korvelin
