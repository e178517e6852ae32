#pragma once
#include "platform/desktop.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>

#include <QSystemTrayIcon>

namespace bexil {

// The PCM part of a RIFF WAVE file.
struct WaveData {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray pcm;
    int durationMs() const;
};
// Nullopt unless it is a complete PCM WAVE of 8 or 16 bits.
std::optional<WaveData> parseWave(const QByteArray& file);

// The sound resource of a name: ":/" + lower-case name + ".wav" ("Sound01"
// and "SOUND01" are the same sound).
QString soundResourcePath(const std::string& name);

class QtDesktop : public Desktop {
  public:
    void playSoundResource(const std::string& name) override;
    void trayBalloon(const std::string& title, const std::string& text, int seconds) override;
    void setClipboardText(const std::string& text) override;
    void openUrl(const std::string& url) override;

    // The window owns the tray icon; balloons go through it while it is shown.
    void setTrayIcon(QSystemTrayIcon* tray) { tray_ = tray; }

  private:
    QPointer<QSystemTrayIcon> tray_;
};

} // namespace bexil
