#include "platform/qt/qtdesktop.h"

#include "platform/qt/cp1251.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace bexil {

namespace {

// With no working device Qt may never say the sound is over.
constexpr int kSoundGraceMs = 500;
// Polling the sink more often than this starves the sound server's thread.
constexpr int kSoundPollMs = 20;
constexpr uint16_t kWavePcm = 1;

uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[0] | u[1] << 8);
}

QAudioFormat audioFormat(const WaveData& w) {
    QAudioFormat f;
    f.setSampleRate(w.sampleRate);
    f.setChannelCount(w.channels);
    f.setSampleFormat(w.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return f;
}

} // namespace

int WaveData::durationMs() const {
    const int frameBytes = channels * bitsPerSample / 8;
    if (frameBytes <= 0 || sampleRate <= 0) return 0;
    return int(qint64(pcm.size()) / frameBytes * 1000 / sampleRate);
}

std::optional<WaveData> parseWave(const QByteArray& file) {
    const char* d = file.constData();
    const qsizetype n = file.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveData w;
    bool haveFormat = false;
    for (qsizetype pos = 12; pos + 8 <= n;) {
        const uint32_t size = le32(d + pos + 4);
        const qsizetype body = pos + 8;
        if (qsizetype(size) > n - body) return std::nullopt;
        if (std::memcmp(d + pos, "fmt ", 4) == 0 && size >= 16) {
            if (le16(d + body) != kWavePcm) return std::nullopt;
            w.channels = le16(d + body + 2);
            w.sampleRate = int(le32(d + body + 4));
            w.bitsPerSample = le16(d + body + 14);
            haveFormat = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0 && haveFormat) {
            w.pcm = file.mid(body, qsizetype(size));
            const bool usable = (w.bitsPerSample == 8 || w.bitsPerSample == 16) && w.channels > 0 &&
                                w.sampleRate > 0;
            return usable ? std::optional(w) : std::nullopt;
        }
        pos = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

QString soundResourcePath(const std::string& name) {
    return QStringLiteral(":/") + QString::fromStdString(name).toLower() + QStringLiteral(".wav");
}

// Plays in push mode and waits with the thread blocked, as a synchronous play
// from memory does: no event of ours runs in the middle of a redraw. The sink
// reports its progress from the sound server's own thread meanwhile.
void QtDesktop::playSoundResource(const std::string& name) {
    QFile f(soundResourcePath(name));
    if (!f.open(QIODevice::ReadOnly)) return;
    const auto wave = parseWave(f.readAll());
    if (!wave) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    QAudioSink sink(device, audioFormat(*wave));
    // As much of the sound as the server takes in one go: fewer refills to miss.
    sink.setBufferSize(wave->pcm.size());
    QIODevice* out = sink.start();
    if (!out) return;
    const qint64 lengthMs = wave->durationMs();
    const QByteArray& pcm = wave->pcm;
    QElapsedTimer clock;
    clock.start();
    qsizetype written = 0;
    while (clock.elapsed() < lengthMs + kSoundGraceMs) {
        if (written < pcm.size()) {
            const qsizetype chunk = std::min<qsizetype>(sink.bytesFree(), pcm.size() - written);
            const qint64 done = chunk > 0 ? out->write(pcm.constData() + written, chunk) : 0;
            if (done < 0) break;
            written += qsizetype(done);
        } else if (sink.state() == QAudio::IdleState) {
            break; // the server has played all it was given
        }
        QThread::msleep(kSoundPollMs);
    }
    sink.stop();
}

void QtDesktop::trayBalloon(const std::string& title, const std::string& text, int seconds) {
    if (!tray_ || !tray_->isVisible()) return;
    tray_->showMessage(fromCp1251(title), fromCp1251(text), QSystemTrayIcon::Information,
                       seconds * 1000);
}

void QtDesktop::setClipboardText(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(fromCp1251(text));
}

void QtDesktop::openUrl(const std::string& url) {
    // fromUserInput keeps "mailto:" and gives a bare host name its http scheme.
    const QUrl target = QUrl::fromUserInput(fromCp1251(url));
    if (target.isValid()) QDesktopServices::openUrl(target);
}

} // namespace bexil
