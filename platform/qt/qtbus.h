#pragma once
// The window on the session bus: one object with the program's interface,
// the name that makes it the one instance, and the calls a second start or
// the command line makes to a running window.
#include "platform/bus.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bexil {

constexpr const char* kBusService = "org.bexil.BexilScanner";
constexpr const char* kBusPath = "/org/bexil/BexilScanner";
constexpr const char* kBusInterface = "org.bexil.BexilScanner";

// The object at kBusPath. Its public slots and signal are the interface;
// until the calls are set, each call is answered with an error.
class QtBusService : public QObject, public BusSignals {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bexil.BexilScanner")
  public:
    QtBusService();
    ~QtBusService() override;

    // Whether a session bus answered at all; without one nothing is offered.
    static bool busThere();
    // Offers the object and takes the name; false when another program holds
    // the name or there is no bus.
    bool claim();
    // Where the calls go; `afterCall` runs after each (the queue's wake).
    void setCalls(BusCalls* calls, std::function<void()> afterCall);

    // BusSignals
    void listChanged(int servers, int players) override;

  public slots:
    void Refresh();
    void Show();
    void Join(const QString& address, bool spectator);
    QString List(const QDBusMessage& message);

  signals:
    void ListChanged(int servers, int players);

  private:
    bool ready(const QDBusMessage* message = nullptr);
    void after();

    BusCalls* calls_ = nullptr;
    std::function<void()> afterCall_;
    bool registered_ = false, named_ = false;
};

// The calls of a second start and of the command line to the window that
// holds the name.
namespace runningwindow {

// Whether a window holds the name on the session bus.
bool running();
// Asks it to show itself; false when none answered.
bool show();
// Its List(), asked again until a whole list is there or `waitMs` is over:
// nothing when no window answers at all, `json` empty when the wait ran out.
struct ListAnswer {
    std::optional<QByteArray> json;
};
std::optional<ListAnswer> list(int waitMs);

} // namespace runningwindow

} // namespace bexil
