#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace bexil {

// SIGTERM and SIGINT become a call on the event loop (through a self-pipe), so
// the program can close its window and save its settings instead of dying.
class TermSignals : public QObject {
  public:
    explicit TermSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TermSignals() override;

  private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace bexil
